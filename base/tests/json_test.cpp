#include "base/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_base {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::write_text;

TEST(StrictJson, errors_name_line_and_column) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    std::string message;  // our position and, where the text is ours, all of it
    std::string reason;   // when the rest is the parser's own words: a part of them
  };
  // clang-format off
  const Case cases[] = {
      {R"({"a":1,"a":2})",             128, "line 1, column 8: duplicate key \"a\"", ""},
      {"{\n  \"x\": 1,\n  \"x\": 2\n}",   128, "line 3, column 3: duplicate key \"x\"", ""},
      {R"({"o": {"k": 1, "k": [2]}})", 128, "line 1, column 16: duplicate key \"k\"", ""},
      {R"({"a\"b":1,"a\"b":2})",       128, "line 1, column 11: duplicate key \"a\\\"b\"", ""},
      {"{\"é\":1,\"é\":2}",             128, "line 1, column 8: duplicate key \"é\"", ""},
      {"[[[[1]]]]",                    3,   "line 1, column 4: nesting is deeper than 3 levels", ""},
      {"{\"a\":\n {\"b\": {}}}",         2,   "line 2, column 8: nesting is deeper than 2 levels", ""},
      {R"({"a" 1})",                   128, "line 1, column 6: ", "expected ':'"},
      {"[\"ok\",\n \"a\xff\"]",          128, "line 2, column 4: ", "ill-formed UTF-8"},
      {"[\"a\tb\"]",                     128, "line 1, column 4: ", "control character"},
      {R"({"a":)",                     128, "line 1, column 6: ", "unexpected end of input"},
      {"1 2",                          128, "line 1, column 3: ", "expected end of input"},
      {"",                             128, "line 1, column 1: ", "unexpected end of input"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json_strict(c.text, {.max_depth = c.max_depth});
    ASSERT_FALSE(parsed.ok());
    if (c.reason.empty()) {
      EXPECT_EQ(parsed.message(), c.message);
    } else {
      EXPECT_THAT(parsed.message(), StartsWith(c.message));
      EXPECT_THAT(parsed.message(), HasSubstr(c.reason));
    }
    // The text can itself be sent as JSON, whatever bytes the input held.
    EXPECT_NO_THROW((void)json(parsed.message()).dump());
  }
}

TEST(StrictJson, reads_valid_text_into_the_same_value_as_nlohmann) {
  const std::string text =
      R"({"name": "Quorvane", "n": -3, "big": 18446744073709551615, "x": 1.5e3, "ok": true,)"
      R"( "none": null, "list": [1, [2, {"k": "v"}], []], "same": [{"k": 1}, {"k": 2}], "esc": "\u00e9\n"})";
  auto parsed = parse_json_strict(text, {.max_depth = 4});
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(*parsed, json::parse(text));
  EXPECT_EQ(*parse_json_strict("  \"plain\"  "), json("plain"));
}

TEST(StrictJson, a_nul_byte_is_refused_with_its_position_by_both_readers) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string position;
  };
  // clang-format off
  const Case cases[] = {
      {"[1]\0{\"x\":garbage"s,  "line 1, column 4"},  // after a whole value: it used to read as [1]
      {"123\0"s,                 "line 1, column 4"},  // it used to read as 123
      {"\0"s,                    "line 1, column 1"},
      {"[\0]"s,                  "line 1, column 2"},
      {"[\"a\0b\"]"s,             "line 1, column 4"},  // inside a string
      {"{\"k\":\n \"\xC3\xA9\"}\0"s, "line 2, column 6"},  // counted in characters
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(json(c.text).dump());
    const std::string expected = c.position + ": a NUL byte cannot occur in JSON text";
    EXPECT_EQ(parse_json_strict(c.text).message(), expected);
    EXPECT_EQ(parse_json(c.text).message(), expected);
  }
  TempFolder folder;
  write_text(folder / "meta.json", "{\"format\": 1}\0{\"format\": 2}"s);
  EXPECT_EQ(read_json_file(folder / "meta.json").message(),
            (folder / "meta.json").string() + ": line 1, column 14: a NUL byte cannot occur in JSON text");
}

// The public JSON parsing test suite, kept in tests/data/json-suite: every
// y_ text is read (the strict reader refuses duplicate keys, on purpose), every
// n_ text is refused with a positioned text, and i_ texts go either way; the
// sanitizers watch all of it.
TEST(JsonSuite, both_readers_read_the_valid_texts_and_refuse_the_invalid_ones) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVANE_BASE_TEST_DATA "/json-suite")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    texts[entry.path().stem().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  ASSERT_GT(texts.size(), 300u);
  texts["n_structure_100000_opening_arrays"] = std::string(100000, '[');
  std::string open_objects;
  for (int i = 0; i < 50000; ++i) open_objects += "[{\"\":";
  texts["n_structure_open_array_object"] = open_objects + "\n";
  texts["i_structure_500_nested_arrays"] = std::string(500, '[') + std::string(500, ']');

  const std::vector<std::string> strict_refuses = {"y_object_duplicated_key", "y_object_duplicated_key_and_value"};
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    auto strict = parse_json_strict(text);
    auto lenient = parse_json(text);
    for (const auto* result : {&strict, &lenient}) {
      if (result->ok()) continue;
      EXPECT_THAT(result->message(), StartsWith("line ")) << result->message();
      EXPECT_NO_THROW((void)json(result->message()).dump());
    }
    if (name.starts_with("y_")) {
      ASSERT_TRUE(lenient.ok()) << lenient.message();
      if (std::find(strict_refuses.begin(), strict_refuses.end(), name) != strict_refuses.end()) {
        EXPECT_THAT(strict.message(), HasSubstr("duplicate key \"a\""));
      } else {
        ASSERT_TRUE(strict.ok()) << strict.message();
        EXPECT_EQ(*strict, *lenient);
      }
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(strict.ok());
      EXPECT_FALSE(lenient.ok());
    }
  }
}

TEST(LenientJson, keeps_the_last_of_duplicate_keys) {
  EXPECT_EQ(*parse_json(R"({"a": 1, "a": 2})"), json::parse(R"({"a": 2})"));
  EXPECT_THAT(parse_json("[1,]").message(), StartsWith("line 1, column 4: "));
}

TEST(JsonFile, errors_begin_with_the_file) {
  TempFolder folder;
  write_text(folder / "good.json", R"({"a": [1, 2]})");
  write_text(folder / "bad.json", "{\n  \"a\": tru\n}");
  write_text(folder / "twice.json", R"({"a": 1, "a": 2})");
  EXPECT_EQ(*read_json_file(folder / "good.json"), json::parse(R"({"a": [1, 2]})"));
  EXPECT_THAT(read_json_file(folder / "bad.json").message(),
              StartsWith((folder / "bad.json").string() + ": line 2, column 11: "));
  EXPECT_EQ(read_json_file(folder / "missing.json").message(),
            (folder / "missing.json").string() + ": No such file or directory");
  EXPECT_TRUE(read_json_file(folder / "twice.json").ok());
  EXPECT_EQ(read_json_file_strict(folder / "twice.json").message(),
            (folder / "twice.json").string() + ": line 1, column 10: duplicate key \"a\"");
}

TEST(JsonObject, typed_keys_say_where_and_what) {
  const json manifest = json::parse(R"({"id": "geo", "n": 3, "f": 1.5, "b": true, "nul": null,
      "big": 18446744073709551615, "tools": [], "o": {"k": 1}})");
  auto object = JsonObject::from(manifest, "the manifest");
  ASSERT_TRUE(object.ok());

  EXPECT_EQ(*object->string("id"), "geo");
  EXPECT_EQ(*object->integer("n"), 3);
  EXPECT_EQ(*object->number("n"), 3.0);
  EXPECT_EQ(*object->number("f"), 1.5);
  EXPECT_EQ(*object->boolean("b"), true);
  EXPECT_EQ(*object->optional_string("nul"), std::nullopt);
  EXPECT_EQ(*object->optional_string("absent"), std::nullopt);
  EXPECT_EQ(*object->optional_integer("n"), 3);
  EXPECT_TRUE(object->has("id"));
  EXPECT_FALSE(object->has("nul"));
  EXPECT_EQ((*object->required("tools", JsonKind::array))->size(), 0u);

  struct Case {
    Result<void> got;
    std::string message;
  };
  auto status = [](const auto& result) -> Result<void> {
    if (result.ok()) return {};
    return result.error();
  };
  const Case cases[] = {
      {status(object->string("n")), "the manifest: n must be a string"},
      {status(object->string("absent")), "the manifest: missing key absent"},
      {status(object->string("nul")), "the manifest: missing key nul"},
      {status(object->integer("f")), "the manifest: f must be an integer"},
      {status(object->integer("big")), "the manifest: big must be an integer"},
      {status(object->optional_boolean("id")), "the manifest: id must be a boolean"},
      {status(object->required("o", JsonKind::array)), "the manifest: o must be an array"},
      {status(object->object("tools")), "the manifest: tools must be an object"},
      {status(object->object("o")->string("k")), "the manifest.o: k must be a string"},
      {object->only_keys({"id", "n", "f", "nul", "big", "tools", "o"}),
       "the manifest: unknown key b"},
      {status(JsonObject::from(json::array(), "the manifest")), "the manifest must be an object"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got.ok()) << c.message;
    EXPECT_EQ(c.got.message(), c.message);
  }
  EXPECT_TRUE(object->only_keys({"id", "n", "f", "b", "nul", "big", "tools", "o"}).ok());
}

}  // namespace
}  // namespace quorvane_base
