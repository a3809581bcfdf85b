#pragma once
// Comparing records: how alike two titles are, how well a record answers a
// query, and whether two records describe the same work. Pure functions.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_refs {

// The text's white-space-separated pieces without four-digit years, joined
// by single spaces ("Linear Algebra 1974" gives "Linear Algebra").
std::string title_words(std::string_view text);

// How alike two titles are, 0 to 1: the Dice coefficient of their word
// multisets, where the word "edition" and an ordinal before "ed" or
// "edition" ("2nd ed.", "Second Edition") do not count.
double title_similarity(std::string_view a, std::string_view b);

// How well a record answers a query (the query's words): the share of query
// words found among the record's title words, family names and year, plus a
// tenth of the hits per title word, so shorter titles win ties.
double relevance(const std::vector<std::string>& query, const nlohmann::json& record);

// Whether two records describe the same work: equal DOIs (ASCII case
// ignored) when both have one; otherwise titles more than 0.9 alike and the
// same year (or both without one). An empty DOI counts as none.
bool same_work(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace quorvane_refs
