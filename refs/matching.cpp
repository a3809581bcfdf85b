#include "refs/matching.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "refs/csl.hpp"
#include "refs/words.hpp"

namespace quorvane_refs {
namespace {

bool is_ordinal(std::string_view word) {
  static constexpr std::array<std::string_view, 10> spelled = {
      "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"};
  if (std::find(spelled.begin(), spelled.end(), word) != spelled.end()) return true;
  if (word.size() < 3) return false;
  std::string_view ending = word.substr(word.size() - 2);
  if (ending != "st" && ending != "nd" && ending != "rd" && ending != "th") return false;
  std::string_view number = word.substr(0, word.size() - 2);
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words a title is compared by: without "edition" and without the
// ordinal of an edition statement; "ed" itself stays.
std::vector<std::string> title_word_list(std::string_view title) {
  std::vector<std::string> all = words(title);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "edition") continue;
    bool before_edition = i + 1 < all.size() && (all[i + 1] == "ed" || all[i + 1] == "edition");
    if (before_edition && is_ordinal(all[i])) continue;
    kept.push_back(std::move(all[i]));
  }
  return kept;
}

const std::string* doi_of(const nlohmann::json& record) {
  if (!record.is_object()) return nullptr;
  auto doi = record.find("DOI");
  if (doi == record.end() || !doi->is_string()) return nullptr;
  const auto* text = doi->get_ptr<const std::string*>();
  // An empty DOI says nothing about the work: two records with empty DOIs
  // are not thereby the same.
  return text->empty() ? nullptr : text;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string title_words(std::string_view text) {
  std::string joined;
  for (std::string_view piece : split_white(text)) {
    bool year = piece.size() == 4 && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (year) continue;
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return joined;
}

double title_similarity(std::string_view a, std::string_view b) {
  std::vector<std::string> left = title_word_list(a);
  std::vector<std::string> right = title_word_list(b);
  if (left.empty() || right.empty()) return 0.0;
  std::vector<std::string> unmatched = right;
  std::size_t matches = 0;
  for (const auto& word : left) {
    auto found = std::find(unmatched.begin(), unmatched.end(), word);
    if (found != unmatched.end()) {
      unmatched.erase(found);
      ++matches;
    }
  }
  return 2.0 * static_cast<double>(matches) / static_cast<double>(left.size() + right.size());
}

double relevance(const std::vector<std::string>& query, const nlohmann::json& record) {
  if (query.empty()) return 0.0;
  std::vector<std::string> title = words(csl_title(record));
  std::unordered_set<std::string> haystack(title.begin(), title.end());
  for (const auto& family : csl_families(record)) {
    for (auto& word : words(family)) haystack.insert(std::move(word));
  }
  if (auto year = csl_year(record)) haystack.insert(std::to_string(*year));
  std::size_t hits = 0;
  for (const auto& word : query) hits += haystack.contains(word) ? 1 : 0;
  double h = static_cast<double>(hits);
  return h / static_cast<double>(query.size()) + 0.1 * h / static_cast<double>(std::max<std::size_t>(title.size(), 1));
}

bool same_work(const nlohmann::json& a, const nlohmann::json& b) {
  const std::string* doi_a = doi_of(a);
  const std::string* doi_b = doi_of(b);
  if (doi_a != nullptr && doi_b != nullptr) return ascii_iequal(*doi_a, *doi_b);
  return title_similarity(csl_title(a), csl_title(b)) > 0.9 && csl_year(a) == csl_year(b);
}

}  // namespace quorvane_refs
