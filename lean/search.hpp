#pragma once
// Declaration search: how a free-text query (English words, pieces of Lean
// names, formulas in Unicode, ASCII or TeX) becomes terms with alternative
// name words, and the ranking of an Index's entries against them
// (Index::search, in lean/index.hpp).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lean/index.hpp"

namespace quorvane_lean::search {

// One thing an entry must match (unless weak): its text, or one of the
// name words that stand for it.
struct Term {
  std::string text;
  std::span<const std::string_view> alternatives;  // from fixed tables, never owned
  bool strict = false;  // must match whole name parts
  bool weak = false;    // may match nothing without excluding an entry
};

// A query read into terms.
struct Query {
  std::vector<Term> terms;
  bool formula = false;  // some symbol or bar stands for name words
  std::string text;      // the terms' texts joined with spaces
  std::string guess;     // the declaration name the terms suggest, as Lean names things
};

Query read_query(std::string_view query);

// The first place of `needle` in `text` at or after `from`, or npos: a
// vectorised search (the needle's first and last bytes compared 32 places
// at a time) where the processor has AVX2, memmem otherwise.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace quorvane_lean::search
