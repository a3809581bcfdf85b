#pragma once
// The declaration index: a project's declarations, one JSON line each in
// project/.lake/quorvane/index.jsonl (written by the reader tool), loaded
// once into an immutable Index that search, module lists and about cards
// read. Everything that does not depend on a query (lower-cased names and
// docstrings, module words, module numbers, the related map) is prepared
// at load, in flat arenas.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_lean::search {

// project/.lake/quorvane/index.jsonl; touches no file.
std::filesystem::path index_path(const std::filesystem::path& project);

// The version the reader tool writes now; older indexes are stale.
inline constexpr std::uint32_t CURRENT_VERSION = 3;

// How a declaration is filed under another's name, in about-card order.
enum class Role : std::uint8_t { rule, characterisation, example, closure, consequence, property };
inline constexpr std::size_t ROLE_COUNT = 6;
// "rule", "characterisation", "example", "closure", "consequence", "property".
std::string_view role_text(Role role);
// The role of a letter of "a" ("r", "c", "x", "k", "q", "p"); none otherwise.
std::optional<Role> role_of_letter(std::string_view letter);

// One declaration. The texts point into its Index's arena and live as long
// as the Index.
struct Entry {
  struct Pair {
    std::string_view name;
    std::string_view letter;
  };
  std::string_view n;  // full name
  std::string_view k;  // kind, as the reader tool names it
  std::string_view m;  // module
  std::span<const Pair> a;  // related names with their role letters, in file order
  std::optional<std::string_view> d;  // docstring
  std::optional<std::string_view> e;  // filed under this name as a rule
  bool s = false;
};

// {"n","k","m"} then "d", "e", "a" and "s" only when present, non-empty or true.
nlohmann::ordered_json entry_json(const Entry& entry);

// Where an entry is filed under a name.
struct Filed {
  std::uint32_t entry;
  Role role;
};

// One group of an about card (lean/about.hpp).
struct AboutGroup {
  std::vector<const Entry*> read;  // chosen, in group order
  std::vector<const Entry*> more;  // further ones not chosen, in group order
  std::uint32_t total = 0;         // candidates in the group
  Role role = Role::rule;
};

class Index {
 public:
  // Reads the file whole. A read failure or text that is not UTF-8 is the
  // error "{path}: {reason}"; unreadable lines are skipped silently.
  static quorvane_base::Result<Index> load(const std::filesystem::path& path);
  // The same over a text already in memory (tests, benchmarks).
  static Index from_text(std::string_view text);

  Index(Index&&) noexcept;
  Index& operator=(Index&&) noexcept;
  ~Index();

  // Entries in file order; an entry's number is its position.
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  // The head's "v"; 1 when the first line is no head.
  std::uint32_t version() const { return version_; }

  // Lower-cased name and docstring ("" without one) of entry `i`.
  std::string_view lowered_name(std::size_t i) const {
    return std::string_view(names_).substr(name_at_[i], name_at_[i + 1] - name_at_[i] - 1);
  }
  std::string_view lowered_doc(std::size_t i) const {
    return std::string_view(docs_).substr(doc_at_[i], doc_at_[i + 1] - doc_at_[i] - 1);
  }
  // Every lowered name (and docstring), each followed by a line feed, in
  // entry order: the text a query scans in one pass per term.
  std::string_view lowered_names() const { return names_; }
  std::string_view lowered_docs() const { return docs_; }
  // The entry whose lowered name (docstring) holds byte `offset` of
  // lowered_names() (lowered_docs()).
  std::uint32_t entry_at_name_offset(std::size_t offset) const;
  std::uint32_t entry_at_doc_offset(std::size_t offset) const;

  // Words of each distinct module, in order of first appearance.
  const std::vector<std::string>& module_words() const { return module_words_; }
  // Per entry: its module's position in module_words().
  const std::vector<std::uint32_t>& module_of() const { return module_of_; }
  // Where entries are filed under `name`: empty when nowhere.
  std::span<const Filed> related(std::string_view name) const;

  // Search (lean/search.cpp): the best entries for `query`, best first.
  std::vector<const Entry*> search(std::string_view query, std::size_t limit) const;
  // Module lists and about cards (lean/about.cpp).
  std::vector<std::string> modules_like(std::string_view module, std::size_t limit) const;
  std::vector<AboutGroup> about_groups(std::string_view name, std::string_view module, std::size_t limit,
                                       std::size_t more) const;
  std::vector<const Entry*> about(std::string_view name, std::string_view module, std::size_t limit) const;

 private:
  Index();
  struct Arena;
  // `text` is followed in memory by at least the JSON parser's padding.
  static Index from_padded(std::string_view text);

  std::unique_ptr<Arena> arena_;  // owns every text an Entry points to
  std::vector<Entry::Pair> pairs_;
  std::vector<Entry> entries_;
  std::string names_;  // lowered names, each ended by "\n"
  std::string docs_;   // lowered docstrings, each ended by "\n"
  std::vector<std::uint64_t> name_at_;  // size()+1 starts into names_
  std::vector<std::uint64_t> doc_at_;   // size()+1 starts into docs_
  std::vector<std::string> module_words_;
  std::vector<std::uint32_t> module_of_;
  std::unordered_map<std::string_view, std::vector<Filed>> related_;
  std::uint32_t version_ = 1;
};

// Full Unicode lower-casing of UTF-8 text (a character may become several);
// ASCII text takes a fast path. Invalid sequences are kept as they are.
std::string lower_text(std::string_view text);
// The words of a module name: parts split at ".", a space between parts and
// before an upper-case letter that follows a lower-case one, all lowered:
// Mathlib.Algebra.GroupPower.Basic gives "mathlib algebra group power basic".
std::string module_words_of(std::string_view module);

}  // namespace quorvane_lean::search
