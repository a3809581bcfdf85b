#include "refs/search.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <compare>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "refs/arxiv.hpp"
#include "refs/bibtex.hpp"
#include "refs/catalogue.hpp"
#include "refs/client.hpp"
#include "refs/crossref.hpp"
#include "refs/dblp.hpp"
#include "refs/matching.hpp"
#include "refs/openalex.hpp"
#include "refs/wikidata.hpp"
#include "refs/words.hpp"

namespace quorvane_refs {

namespace {

constexpr std::size_t kMostRows = 10;

// A reader that throws (only running out of memory should) must not end
// the program from a thread of its own: it counts as that catalogue's
// failure.
Search guarded(const std::function<Search()>& ask) {
  try {
    return ask();
  } catch (const std::exception& error) {
    return quorvane_base::fail(fmt::format("the catalogue's answer could not be read: {}", error.what()));
  }
}

}  // namespace

std::size_t search_rows(std::size_t limit) { return limit == 0 ? 1 : std::min(limit, kMostRows); }

std::vector<Found> rank(std::vector<Found> candidates, std::string_view query, std::size_t limit) {
  std::vector<std::string> query_words = words(query);
  struct Scored {
    double score;
    std::size_t index;
  };
  std::vector<Scored> order;
  order.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) order.push_back({relevance(query_words, candidates[i].csl), i});
  // The scores' total order; equal scores keep their gathering order, so
  // the Mathlib bibliography, then Crossref, arXiv, DBLP, OpenAlex and
  // Wikidata win ties in that order.
  std::stable_sort(order.begin(), order.end(),
                   [](const Scored& a, const Scored& b) { return std::strong_order(a.score, b.score) > 0; });
  std::vector<Found> kept;
  for (const Scored& candidate : order) {
    if (!(candidate.score > 0.0)) continue;
    Found& record = candidates[candidate.index];
    bool seen = std::any_of(kept.begin(), kept.end(), [&](const Found& k) { return same_work(k.csl, record.csl); });
    if (seen) continue;
    kept.push_back(std::move(record));
    if (kept.size() >= limit) break;
  }
  return kept;
}

RefsSearch Client::search(std::string_view query, std::size_t limit) const {
  const int rows = static_cast<int>(search_rows(limit));
  const std::string wikidata_text = title_words(query);
  const std::array<std::function<Search()>, 5> asks = {
      [&] { return crossref::search(*this, query, rows); },
      [&] { return arxiv::search(*this, query, rows); },
      [&] { return dblp::search(*this, query, rows); },
      [&] { return openalex::search(*this, query, rows); },
      [&] { return wikidata::search(*this, wikidata_text, rows); },
  };
  std::array<std::optional<Search>, asks.size()> answers;
  std::array<bool, asks.size()> on_thread{};
  {
    // Each request blocks its thread until its answer is in, so the five
    // wait side by side: the search takes as long as the slowest catalogue.
    // The HTTP client and the pacing table are safe to share.
    std::vector<std::jthread> askers;
    for (std::size_t i = 1; i < asks.size(); ++i) {
      try {
        askers.emplace_back([&, i] {
          pthread_setname_np(pthread_self(), "refs-search");
          answers[i] = guarded(asks[i]);
        });
        on_thread[i] = true;
      } catch (const std::system_error&) {
        // No thread to be had: asked here instead, after the others.
      }
    }
    answers[0] = guarded(asks[0]);
    for (std::size_t i = 1; i < asks.size(); ++i) {
      if (!on_thread[i]) answers[i] = guarded(asks[i]);
    }
  }  // the askers are joined here

  RefsSearch result;
  std::vector<Found> candidates = bibtex::search(mathlib(), query, static_cast<std::size_t>(rows));
  for (std::size_t i = 0; i < asks.size(); ++i) {
    Search& answer = *answers[i];
    if (!answer) {
      result.failed.emplace_back(kSearchedCatalogues[i], answer.message());
      continue;
    }
    for (Found& record : *answer) candidates.push_back(std::move(record));
  }
  result.found = rank(std::move(candidates), query, limit);
  return result;
}

}  // namespace quorvane_refs
