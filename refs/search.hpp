#pragma once
// One search across every catalogue: the five catalogues are asked at once,
// the Mathlib bibliography after them, and the candidates are scored
// against the query, ranked, and cut to distinct works.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refs/csl.hpp"

namespace quorvane_refs {

// The catalogues a search asks, in the order their candidates are gathered
// and their failures listed.
inline constexpr std::string_view kSearchedCatalogues[] = {"crossref", "arxiv", "dblp", "openalex", "wikidata"};

// What a search found: the kept records, best first, and each catalogue
// whose request failed with its message, in catalogue order.
struct RefsSearch {
  std::vector<Found> found;
  std::vector<std::pair<std::string, std::string>> failed;
};

// How many records each catalogue is asked for: 1 for a limit of 0, else
// the limit but at most 10.
std::size_t search_rows(std::size_t limit);

// The gathered candidates ranked and cut: scored by their relevance to the
// query's words; ordered by score, best first, ties keeping their gathering
// order; then walked, dropping scores of 0 or less and every record that is
// the same work as one already kept, until `limit` are kept (so a limit of
// 0 keeps one).
std::vector<Found> rank(std::vector<Found> candidates, std::string_view query, std::size_t limit);

}  // namespace quorvane_refs
