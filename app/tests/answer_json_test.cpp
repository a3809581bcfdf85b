// The answer writer's rules, each shown on a small value with the exact
// text the page receives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/answer_json.hpp"

namespace quorvane_lib {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace writer = quorvane_lib::json;

// Fixes the text the answer writer gives for small JSON values, from containers and member order
// through strings and numbers to the indented form. Most tests build a value with nlohmann's types
// and compare the result of compact with a literal. The value's type decides the order of members:
// json sorts its names, while ordered_json keeps them as they were added. The last tests turn to
// the helpers beside the writer, for paths and for building arrays.
TEST(AnswerJson, compact_text_has_no_whitespace_and_empty_containers_stay_empty) {
  const json value = {{"b", json::array()}, {"a", json::object()}, {"c", {1, nullptr, true, false}}};
  EXPECT_EQ(writer::compact(value), R"({"a":{},"b":[],"c":[1,null,true,false]})");
}

TEST(AnswerJson, typed_records_keep_their_declared_order) {
  ordered_json recheck;
  // The names are deliberately not in alphabetical order, so a writer that sorted them would fail
  // here.
  for (const char* key : {"ok", "module", "declarations", "checker", "exportMillis", "checkMillis", "report"}) {
    recheck[key] = nullptr;
  }
  EXPECT_EQ(writer::compact(recheck),
            R"({"ok":null,"module":null,"declarations":null,"checker":null,"exportMillis":null,"checkMillis":null,"report":null})");
}

TEST(AnswerJson, built_values_come_out_in_ascending_byte_order) {
  EXPECT_EQ(writer::compact(json{{"found", json::array()}, {"failed", json::array()}}), R"({"failed":[],"found":[]})");
  const json found = {{"url", nullptr}, {"source", "arxiv"}, {"id", "x"}, {"fetched", 1}, {"csl", json::object()}};
  EXPECT_EQ(writer::compact(found), R"({"csl":{},"fetched":1,"id":"x","source":"arxiv","url":null})");
  // Upper case before lower case; a key before every longer key it begins.
  const json keys = {{"a", 1}, {"Z", 2}, {"ab", 3}, {"é", 4}, {"b", 5}};
  // The first byte of é in UTF-8 is 0xC3, above the ASCII letters, so it comes last. "a" stands
  // before "ab" because a name that ends sooner sorts first.
  EXPECT_EQ(writer::compact(keys), R"({"Z":2,"a":1,"ab":3,"b":5,"é":4})");
  // A member added later takes its sorted place.
  json event = {{"step", "download"}, {"total", 3}};
  event["kind"] = "progress";
  EXPECT_EQ(writer::compact(event), R"({"kind":"progress","step":"download","total":3})");
}

TEST(AnswerJson, strings_escape_only_what_json_needs) {
  // Control characters without a short escape take four lower-case hex digits. The slash, DEL and
  // U+2028 are written as they are. The third case passes its length because the leading zero byte
  // would otherwise end the string at once.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\tb\nc\"d\\e\xC3\xA9", R"("a\tb\nc\"d\\eé")"},
      {"\x1F", R"("\u001f")"},
      {std::string("\x00\x01", 2), R"("\u0000\u0001")"},
      {"\b\f\r", R"("\b\f\r")"},
      {"/\x7F", "\"/\x7F\""},
      {"\xF0\x9F\x98\x80 \xE2\x80\xA8", "\"\xF0\x9F\x98\x80 \xE2\x80\xA8\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writer::compact(json(c.text)), c.written) << c.written;
}

TEST(AnswerJson, text_that_is_not_utf8_is_written_with_replacement_characters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Some literals are split because a hex escape takes in any hex digit that follows: "\xFFb"
  // would be read as one escape. The number of replacements depends on how far a sequence is
  // valid. E2 82 is a proper beginning and gets one, but A0 may not follow ED, so the three bytes
  // of ED A0 80 get one each.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xC3", fffd},                                   // a sequence cut short
      {"\xE2\x82", fffd},                               // one replacement for the whole cut-short part
      {"\xE2\x82" "A", fffd + "A"},
      {"\xC0\xAF", fffd + fffd},                        // overlong forms are two bad bytes
      {"\xED\xA0\x80", fffd + fffd + fffd},             // an encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\x80\x80", fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writer::compact(json(c.text)), "\"" + c.written + "\"");
    // valid_utf8 must repair the text in the same way as the writer, only without quotes and
    // escapes.
    EXPECT_EQ(writer::valid_utf8(c.text), c.written);
  }
}

TEST(AnswerJson, numbers_keep_their_kind) {
  // This value fits neither a signed 64-bit integer nor, exactly, a double, so passing through
  // either would change its digits.
  EXPECT_EQ(writer::compact(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(writer::compact(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(writer::compact(json(std::uint64_t{5})), "5");
  EXPECT_EQ(writer::compact(json(std::int64_t{-5})), "-5");
  // The fraction stays, so that a float with a whole value still reads as a float beside the
  // integer 5 above.
  EXPECT_EQ(writer::compact(json(5.0)), "5.0");
}

TEST(AnswerJson, floats_take_their_shortest_round_trip_form) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(writer::compact(json(c.value)), c.written);
}

TEST(AnswerJson, an_absent_optional_is_null_and_an_empty_list_is_an_empty_array) {
  ordered_json record;
  record["update"] = nullptr;
  record["parts"] = json::array();
  EXPECT_EQ(writer::compact(record), R"({"update":null,"parts":[]})");
}

TEST(AnswerJson, the_pretty_form_indents_two_spaces) {
  // The empty object and array are there to show that empty containers stay on one line even when
  // they are nested in an indented one.
  const json value = {{"b", {1, json::object(), json::array()}}, {"a", {{"x", "y"}}}};
  EXPECT_EQ(writer::pretty(value),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": \"y\"\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ]\n"
            "}");
  EXPECT_EQ(writer::pretty(json::array()), "[]");
  EXPECT_EQ(writer::pretty(json(1.5)), "1.5");
}

TEST(AnswerJson, only_a_path_that_is_not_utf8_fails_an_answer) {
  EXPECT_EQ(*writer::path_text("/home/ana/Documents/é.md"), "/home/ana/Documents/é.md");
  // Unlike text, which is repaired with replacement characters, a path with a bad byte is an
  // error, since a repaired path would name a different file.
  auto bad = writer::path_text(std::filesystem::path("/tmp/\xFF.md"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "path contains invalid UTF-8 characters");
}

TEST(AnswerJson, array_builders_copy_their_elements) {
  std::vector<json> values = {{{"a", 1}}, "x"};
  const json array = writer::value_slice_to_array(values);
  // The change comes after the first array is built. That array keeps 1, while the one built
  // afterwards shows 2.
  values[0]["a"] = 2;
  EXPECT_EQ(writer::compact(array), R"([{"a":1},"x"])");
  EXPECT_EQ(writer::compact(writer::values_to_array(values)), R"([{"a":2},"x"])");
  const std::vector<std::string> strings = {"p", "q"};
  EXPECT_EQ(writer::compact(writer::strings_to_array(strings)), R"(["p","q"])");
  std::vector<json> list = writer::values_clone(values);
  // Two cloned elements and two appended ones make four.
  writer::values_extend(list, values);
  EXPECT_EQ(list.size(), 4u);
}

}  // namespace
}  // namespace quorvane_lib
