#include "base/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
