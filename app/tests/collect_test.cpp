// The collection steps: what each gives its caller, in which order, and
// what it skips.

#include <gtest/gtest.h>

#include "app/collect.hpp"

namespace quorvane_lib {
namespace {

using nlohmann::json;
using Views = std::vector<std::string_view>;

TEST(Collect, pickers_take_strings_in_order_and_skip_the_rest) {
  // Of the five items only "a" and "c" count as ids: "ID" differs in case, 3 is not a string, and
  // "x" is not an object.
  const json answer = json::parse(R"({"items":[{"id":"a"},{"ID":"b"},{"id":3},"x",{"id":"c","text":"t"}]})");
  // Views holds string_views that own no text, so the JSON they point into has to stay alive until
  // the comparison is done.
  EXPECT_EQ(refs::ids_collect(value_list(answer, "items")), (Views{"a", "c"}));
  EXPECT_EQ(ai::answer_texts_collect(value_list(answer, "items")), (Views{"t"}));
  // An absent or mistyped list is empty, not a failure.
  EXPECT_TRUE(refs::ids_collect(value_list(answer, "missing")).empty());
  EXPECT_TRUE(refs::wikidata_ids_collect(value_list(json::parse(R"({"items":{"id":"a"}})"), "items")).empty());
  EXPECT_TRUE(value_list(json("text"), "items").empty());
}

TEST(Collect, a_reader_keeps_what_it_makes_in_order) {
  const json items = json::parse(R"([1, "no", 2, null, 3])");
  const std::function<std::optional<int>(const json&)> reader = [](const json& v) -> std::optional<int> {
    if (!v.is_number()) return std::nullopt;
    return v.get<int>() * 10;
  };
  // Returning nullopt drops an item without leaving a gap, so 1, "no", 2, null, 3 becomes 10, 20,
  // 30.
  EXPECT_EQ(records_collect<int>(value_list(items), reader), (std::vector<int>{10, 20, 30}));
}

TEST(Collect, wikidata_works_and_linked_ids) {
  const json entities = json::parse(R"([
    {"id":"Q1","claims":{"P50":[{"mainsnak":{"datavalue":{"value":{"id":"Q10"}}}},{"mainsnak":{}}],
                         "P577":[{}],
                         "P123":[{"mainsnak":{"datavalue":{"value":{"id":"Q20"}}}}]}},
    {"id":"Q2","claims":{"P50":[{"mainsnak":{"datavalue":{"value":{"id":"Q11"}}}}]}},
    {"id":"Q3"}
  ])");
  const auto list = value_list(entities);
  const auto works = refs::wikidata_works_collect(list);
  // A fatal check, because the next line reads works[0]. Q2, with only P50, and Q3, with no
  // claims, are left out.
  ASSERT_EQ(works.size(), 1u);
  EXPECT_EQ((*works[0])["id"], "Q1");
  // nlohmann::json sorts object keys, which puts P123 before P50, so a plain walk over the claims
  // would give Q20 first. The expected list pins Q10 ahead of it.
  EXPECT_EQ(refs::wikidata_linked_ids_collect(list), (Views{"Q10", "Q20", "Q11"}));
}

TEST(Collect, list_steps) {
  // "a" and "x" are dropped while "of" stays. The last term is one character in two UTF-8 bytes
  // and also stays, so a cut made by counting characters would fail here.
  EXPECT_EQ(refs::arxiv_terms_collect({"a", "theorem", "of", "x", "\xC3\xA9"}),
            (std::vector<std::string>{"all:theorem", "all:of", "all:\xC3\xA9"}));
  EXPECT_TRUE(refs::failure_lines_collect({}).empty());
  EXPECT_EQ(refs::failure_lines_collect({{"arXiv", "timed out"}}), (std::vector<std::string>{"arXiv: timed out"}));
  // Only neighbouring repeats are merged: the last "a" follows "b" and is kept.
  EXPECT_EQ(strings_dedup({"a", "a", "b", "a"}), (Views{"a", "b", "a"}));
  EXPECT_TRUE(strings_dedup({}).empty());
  EXPECT_EQ(strings_dedup({"a"}), (Views{"a"}));
  EXPECT_EQ(strings_dedup_owned({"x", "x", "x"}), (std::vector<std::string>{"x"}));

  const std::vector<std::string> records = {"p", "qq"};
  const auto scored = refs::score_records_collect<std::string>(
      records, [](const std::string& r) { return static_cast<double>(r.size()); });
  ASSERT_EQ(scored.size(), 2u);
  // Positions count from zero in input order, so "qq" has position 1, and its size gives the score
  // 2.0.
  EXPECT_EQ(scored[1].position, 1u);
  EXPECT_EQ(scored[1].score, 2.0);

  struct Installed {
    std::string id;
    bool enabled;
  };
  EXPECT_EQ(plugins::enabled_library_ids_collect(std::vector<Installed>{{"a", true}, {"b", false}, {"c", true}}),
            (std::vector<std::string>{"a", "c"}));
  struct Part {
    std::string id;
    std::uint64_t bytes;
    bool removable;
  };
  // The keys come out sorted by name, not in the order of the struct's fields.
  EXPECT_EQ(json(storage::part_rows_collect(std::vector<Part>{{"lean", 5, true}})).dump(),
            R"([{"bytes":5,"id":"lean","removable":true}])");
}

}  // namespace
}  // namespace quorvane_lib
