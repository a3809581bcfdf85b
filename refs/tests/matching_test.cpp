#include "refs/matching.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refs/csl.hpp"
#include "refs/words.hpp"

namespace quorvane_refs {
namespace {

using ::testing::ElementsAre;
using json = nlohmann::json;

TEST(Words, split_lower_and_fold_as_the_table_says) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  for (const auto& c : std::vector<Case>{
           {"Gödel's Theorem, 2nd ed.", {"godel", "s", "theorem", "2nd", "ed"}},
           {"  --  ", {}},
           {"Çelik çelik", {"çelik", "celik"}},           // Ç is only lower-cased, ç is folded
           {"ÀÉÖØÜ ñ Ñ", {"aeoou", "n", "ñ"}},
           {"Þórr Æsir straße", {"þorr", "æsir", "straße"}},  // ó folds but Þ and Æ only lower-case
           {"ΣΟΦΙΑ x²", {"σοφια", "x²"}},                 // no final-sigma context; ² is numeric
           {"İstanbul", {"i\u0307stanbul"}},              // full lower-case mapping
           {"a\u200bb", {"a", "b"}},                      // a zero-width space separates
           {"東京 大学", {"東京", "大学"}},
       }) {
    EXPECT_EQ(words(c.text), c.words) << c.text;
  }
}

TEST(Words, trim_and_split_know_unicode_white_space) {
  EXPECT_EQ(trim_white("\u00a0 x y\u3000\n"), "x y");
  EXPECT_EQ(trim_white("\u2003"), "");
  EXPECT_THAT(split_white("a\u2028b  c\u00a0"), ElementsAre("a", "b", "c"));
  EXPECT_TRUE(valid_utf8("Gödel"));
  EXPECT_FALSE(valid_utf8("G\xf6" "del"));
}

TEST(TitleWords, drop_four_digit_years_only) {
  EXPECT_EQ(title_words("Linear  Algebra 1974"), "Linear Algebra");
  EXPECT_EQ(title_words("1984 19845 198 abcd"), "19845 198 abcd");
}

TEST(TitleSimilarity, dice_of_word_multisets_without_edition_statements) {
  struct Case {
    std::string a, b;
    double similarity;
  };
  for (const auto& c : std::vector<Case>{
           {"Linear Algebra, Second Edition", "Linear algebra", 1.0},
           {"Gödel's Theorem, 2nd ed.", "Godel s theorem ed", 1.0},  // 2nd goes, "ed" stays
           {"Algebra 3rd edition", "Algebra", 1.0},
           {"The Third Man", "Third Man", 0.8},  // an ordinal not before ed/edition stays
           {"a a b", "a b b", 2.0 * 2 / 6},
           {"", "Algebra", 0.0},
           {"?!", "?!", 0.0},
       }) {
    EXPECT_DOUBLE_EQ(title_similarity(c.a, c.b), c.similarity) << c.a << " / " << c.b;
  }
}

TEST(Relevance, share_of_query_words_plus_a_short_title_bonus) {
  json one_word = {{"title", "Algebra"}};
  json record = {{"title", "Commutative Algebra"},
                 {"author", {{{"family", "Atiyah"}, {"given", "M."}}, {{"literal", "Macdonald"}}}},
                 {"issued", {{"date-parts", {{1969}}}}}};
  EXPECT_DOUBLE_EQ(relevance({}, one_word), 0.0);
  EXPECT_DOUBLE_EQ(relevance(words("algebra"), one_word), 1.1);
  EXPECT_DOUBLE_EQ(relevance(words("Atiyah Macdonald 1969"), record), 1.0 + 0.1 * 3 / 2);
  // A repeated query word counts each time; a missing one lowers the share.
  EXPECT_DOUBLE_EQ(relevance(words("algebra algebra topology"), record), 2.0 / 3 + 0.1 * 2 / 2);
  // Negative years are words too; no title still divides by one.
  EXPECT_DOUBLE_EQ(relevance(words("300"), json{{"issued", {{"date-parts", {{-300}}}}}}), 0.0);
  EXPECT_DOUBLE_EQ(relevance({"-300"}, json{{"issued", {{"date-parts", {{-300}}}}}}), 1.1);
}

TEST(SameWork, dois_decide_when_both_have_one_else_titles_and_years) {
  json doi_a = {{"DOI", "10.1/ABC"}, {"title", "Algebra"}};
  json doi_a_lower = {{"DOI", "10.1/abc"}, {"title", "Something else"}};
  json doi_b = {{"DOI", "10.1/xyz"}, {"title", "Algebra"}};
  json bare = {{"title", "Algebra"}};
  json bare_1974 = {{"title", "Algebra"}, {"issued", {{"date-parts", {{1974}}}}}};
  json empty_doi_1 = {{"DOI", ""}, {"title", "Algebra"}, {"issued", {{"date-parts", {{1974}}}}}};
  json empty_doi_2 = {{"DOI", ""}, {"title", "Topology"}, {"issued", {{"date-parts", {{1974}}}}}};
  json empty_doi_3 = {{"DOI", ""}, {"title", "Algebra, 2nd edition"}, {"issued", {{"date-parts", {{1974}}}}}};
  struct Case {
    const json* a;
    const json* b;
    bool same;
    const char* why;
  };
  for (const auto& c : std::vector<Case>{
           {&doi_a, &doi_a_lower, true, "DOIs equal but for case"},
           {&doi_a, &doi_b, false, "different DOIs, equal titles"},
           {&doi_a, &bare, true, "one DOI: titles and (absent) years"},
           {&bare, &bare_1974, false, "an absent year never equals a present one"},
           {&empty_doi_1, &empty_doi_2, false, "empty DOIs are no DOIs: titles differ"},
           {&empty_doi_1, &empty_doi_3, true, "empty DOIs are no DOIs: titles agree"},
       }) {
    EXPECT_EQ(same_work(*c.a, *c.b), c.same) << c.why;
  }
}

TEST(CslAccessors, families_year_and_title_read_leniently) {
  EXPECT_THAT(csl_families(json{{"author", json::array()}, {"editor", {{{"family", "Serre"}}}}}), ElementsAre());
  EXPECT_THAT(csl_families(json{{"author", "not a list"}, {"editor", {{{"family", "Serre"}}}}}), ElementsAre("serre"));
  EXPECT_THAT(csl_families(json{{"author", {{{"family", "de la Vallée-Poussin"}}, {{"given", "X"}}, {{"literal", "The IMO"}}}}}),
              ElementsAre("de la vallee poussin", "the imo"));
  EXPECT_EQ(csl_year(json{{"issued", {{"date-parts", {{1974, 5}}}}}}), 1974);
  EXPECT_EQ(csl_year(json{{"issued", {{"date-parts", {{-45}}}}}}), -45);
  EXPECT_EQ(csl_year(json{{"issued", {{"date-parts", {{"1974"}}}}}}), std::nullopt);
  EXPECT_EQ(csl_year(json{{"issued", {{"date-parts", {{1974.5}}}}}}), std::nullopt);
  EXPECT_EQ(csl_year(json{{"issued", {{"date-parts", {{18446744073709551615u}}}}}}), std::nullopt);
  EXPECT_EQ(csl_year(json{{"issued", {{"date-parts", json::array()}}}}), std::nullopt);
  EXPECT_EQ(csl_title(json{{"title", 3}}), "");
  EXPECT_EQ(csl_title(json::array()), "");
}

TEST(CslName, splits_at_the_last_space_unless_one_word_or_the) {
  EXPECT_EQ(csl_name(" Jean-Pierre Serre "), (json{{"given", "Jean-Pierre"}, {"family", "Serre"}}));
  EXPECT_EQ(csl_name("Emmy  Noether"), (json{{"given", "Emmy"}, {"family", "Noether"}}));
  EXPECT_EQ(csl_name("Bourbaki"), (json{{"literal", "Bourbaki"}}));
  EXPECT_EQ(csl_name("The Stacks project authors"), (json{{"literal", "The Stacks project authors"}}));
  EXPECT_EQ(csl_name("   "), (json{{"literal", ""}}));
}

TEST(Today, civil_dates_from_day_counts) {
  EXPECT_EQ(civil_date(0), "1970-01-01");
  EXPECT_EQ(civil_date(-5), "1970-01-01");
  EXPECT_EQ(civil_date(11016), "2000-02-29");
  EXPECT_EQ(civil_date(20154), "2025-03-07");
  EXPECT_THAT(today(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
}

}  // namespace
}  // namespace quorvane_refs
