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
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// Threads that may take part in one large piece of work (a load, a
// search): it is handed a job and runs it on another thread, soon or never.
// The program hands its blocking pool; without one, all runs on the
// caller's thread.
using Helpers = std::function<void(std::function<void()>)>;

// Runs work(0) … work(pieces - 1), each once, on the caller's thread and on
// helpers that start in time; returns when all have run. A piece no helper
// has taken is run by the caller, so a busy or stopped pool only slows it.
// The first exception a piece throws is thrown again here.
void run_pieces(const Helpers& helpers, std::size_t pieces, const std::function<void(std::size_t)>& work);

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
  // `helpers` share the load and, kept by the index, its searches.
  static quorvane_base::Result<Index> load(const std::filesystem::path& path, Helpers helpers = {});
  // The same over a text already in memory (tests, benchmarks).
  static Index from_text(std::string_view text, Helpers helpers = {});

  Index(Index&&) noexcept;
  Index& operator=(Index&&) noexcept;
  ~Index();

  // Entries in file order; an entry's number is its position.
  std::span<const Entry> entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  // The head's "v"; 1 when the first line is no head.
  std::uint32_t version() const { return version_; }

  // Lower-cased name and docstring ("" without one) of entry `i`.
  std::string_view lowered_name(std::size_t i) const {
    return lowered_names().substr(name_at_[i], name_at_[i + 1] - name_at_[i] - 1);
  }
  std::string_view lowered_doc(std::size_t i) const {
    return lowered_docs().substr(doc_at_[i], doc_at_[i + 1] - doc_at_[i] - 1);
  }
  // Every lowered name (and docstring), each followed by a line feed, in
  // entry order: the text a query scans in one pass per term.
  std::string_view lowered_names() const { return {names_.data(), names_.size()}; }
  std::string_view lowered_docs() const { return {docs_.data(), docs_.size()}; }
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
  struct Piece;
  // `size` bytes of text followed by at least the JSON parser's padding;
  // the index keeps the text, written over, as its entries' texts.
  static quorvane_base::Result<Index> from_padded(std::unique_ptr<char[]> text, std::size_t size, Helpers helpers,
                                                  bool check_utf8);
  void build_related(std::vector<Piece>& pieces);

  // What search needs of an entry's lowered name besides its text, worked
  // out at load so that scoring every entry touches neither the entry nor
  // its texts.
  struct Shape {
    std::uint32_t last = 0;   // where the part after the last "." starts
    std::uint32_t parts = 0;  // that part's pieces between "_" (empty ones too)
    std::uint8_t flags = 0;   // KIND_BONUS, CORE_MODULE, HAS_DOC, NAME_HAS_FEED
  };
  static constexpr std::uint8_t KIND_BONUS = 1;   // a "def" or a "theorem"
  static constexpr std::uint8_t CORE_MODULE = 2;  // in Lean.* or Init.Grind*
  static constexpr std::uint8_t HAS_DOC = 4;
  static constexpr std::uint8_t NAME_HAS_FEED = 8;  // a line feed inside the name

  // One part of the related map: names whose hash falls to it, each with
  // its run of `filed`, found through an open-addressed table.
  struct RelatedPart {
    struct Name {
      std::uint64_t hash;
      std::string_view name;
      std::uint32_t first;
      std::uint32_t count;
    };
    std::vector<std::uint32_t> slots;  // 1 + a place in `names`, 0 when free; a power of two in size
    std::vector<Name> names;
    std::vector<Filed> filed;
  };
  static constexpr std::size_t RELATED_PARTS = 16;

  // An array whose elements start unset: the load fills each once, from
  // several threads, so nothing passes over the memory before that.
  template <class T>
  class Flat {
   public:
    void reset(std::size_t size) {
      static_assert(std::is_trivially_destructible_v<T>);
      store_ = std::make_unique_for_overwrite<std::byte[]>(size * sizeof(T));
      size_ = size;
    }
    T* data() { return reinterpret_cast<T*>(store_.get()); }
    const T* data() const { return reinterpret_cast<const T*>(store_.get()); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    operator std::span<const T>() const { return {data(), size_}; }

   private:
    std::unique_ptr<std::byte[]> store_;
    std::size_t size_ = 0;
  };

  std::unique_ptr<char[]> texts_;  // the file's text, written over with every text an Entry points to
  Flat<Entry::Pair> pairs_;
  Flat<Entry> entries_;  // each made in place by the load
  Flat<char> names_;     // lowered names, each ended by "\n"
  Flat<char> docs_;      // lowered docstrings, each ended by "\n"
  Flat<std::uint64_t> name_at_;  // size()+1 starts into names_
  Flat<std::uint64_t> doc_at_;   // size()+1 starts into docs_
  Flat<Shape> shapes_;
  std::vector<std::string> module_words_;
  std::vector<std::uint32_t> module_of_;
  // Each word of a module's words, with the modules that have it, in order.
  std::unordered_map<std::string, std::vector<std::uint32_t>> modules_with_word_;
  std::vector<RelatedPart> related_;
  std::uint32_t version_ = 1;
  Helpers helpers_;
};

// Full Unicode lower-casing of UTF-8 text (a character may become several);
// ASCII text takes a fast path. Invalid sequences are kept as they are.
std::string lower_text(std::string_view text);
// The words of a module name: parts split at ".", a space between parts and
// before an upper-case letter that follows a lower-case one, all lowered:
// Mathlib.Algebra.GroupPower.Basic gives "mathlib algebra group power basic".
std::string module_words_of(std::string_view module);

}  // namespace quorvane_lean::search
