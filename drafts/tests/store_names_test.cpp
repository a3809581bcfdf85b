// The draft store's ids and titles: the id rule every command applies, the
// title read from a lesson and the slug made of it (drafts/store_names.cpp).

#include "drafts/store.hpp"

#include <gtest/gtest.h>

#include "drafts/tests/store_fixture.hpp"

namespace quorvane_drafts {
namespace {

using namespace testing;
using json = nlohmann::json;

// Each bad id breaks the rule in one way: empty, a dash at either end, an upper-case letter, an
// underscore, a dot, a letter outside ASCII, or 81 characters. The message repeats the id as it
// was given.
TEST_F(Drafts, every_command_refuses_an_id_outside_the_rule) {
  const std::vector<std::string> bad = {"",    "-a",  "a-",          "A",
                                        "a_b", "a.b", "caf\xc3\xa9", std::string(81, 'a')};
  for (const auto& id : bad) {
    SCOPED_TRACE(id);
    const std::string expected = "not a draft id: " + id;
    EXPECT_EQ(message_of(draft_read(data.path(), id)), expected);
    EXPECT_EQ(message_of(draft_save(data.path(), text("# T", id))), expected);
    EXPECT_EQ(message_of(draft_delete(data.path(), id)), expected);
    EXPECT_EQ(message_of(draft_versions(data.path(), id)), expected);
    EXPECT_EQ(message_of(draft_references_save(data.path(), id, json::array())), expected);
  }
  EXPECT_TRUE(names_in(folder()).empty());
  // The accepted side of the rule: dashes may double inside an id, and 80 characters pass where 81
  // fail.
  for (const std::string& id : {std::string("a--b"), std::string(80, '7')}) {
    auto saved = draft_save(data.path(), text("# T", id));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(*saved, id);
    EXPECT_TRUE(draft_read(data.path(), id));
  }
}

// At most one label goes, and only from the very end, so "x {#a}{#b}" keeps "{#a}". The space in
// "{# a}" makes it ordinary text, and a title that is nothing but a label comes out empty.
TEST(DraftTitles, clean_title_cuts_a_trailing_label_only) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Groups {#sec:groups}", "Groups"},
      {"Sets {# a}", "Sets {# a}"},
      {"{#x}", ""},
      {"x {#a}{#b}", "x {#a}"},
      {"A {#b} c", "A {#b} c"},
      {"\xe3\x80\x80 Title\xc2\xa0\t", "Title"},  // ideographic and no-break spaces
      {"Title\xe2\x80\x83{#t}", "Title"},         // an em space before the label
      {"   ", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_title(input), expected) << input;
}

// A heading needs "# " at the very start of its line. The first such line ends the search even
// when nothing is left of it: "# {#x}" gives the fallback, not "Later".
TEST(DraftTitles, the_first_heading_line_decides_the_title) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"# Groups and Rings {#sec:groups}\n\ntext", "Groups and Rings"},
      {"## Part\n#Title\n # Title\ntext", "(fallback)"},
      {"intro\r\n# Title\r\n# Later", "Title"},
      {"# {#x}\n# Later", "(fallback)"},
      {"#  \n", "(fallback)"},
      {"", "(fallback)"},
      {"text\n# Last", "Last"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(title_of(input, "(fallback)"), expected) << input;
  }
}

// A run of other characters becomes one dash, and dashes at the ends go. Some literals are split
// because a hex escape would otherwise swallow the "b" or "e" that follows it.
TEST(DraftTitles, slug_keeps_lower_case_ascii_letters_and_digits) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Rings & Fields: a First Look", "rings-fields-a-first-look"},
      {"\xc3\x9c"
       "ber",
       "ber"},
      {"!!!", "draft"},
      {"", "draft"},
      {"\xe2\x84\xaa"
       "elvin 2",
       "kelvin-2"},  // KELVIN SIGN lower-cases to "k"
      {"  -x- ", "x"},
      {std::string(70, 'A'), std::string(60, 'a')},
      {std::string(59, 'a') + " bc", std::string(59, 'a')},  // cut at 60, then the "-" goes
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(slug(input), expected) << input;
}

}  // namespace
}  // namespace quorvane_drafts
