#include "lean/search.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <tuple>
#include <optional>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvane_lean::search {

namespace {

using Words = std::span<const std::string_view>;

// ---- the tables

// Alternative lists, shared by the rows that use them.
namespace alt {
constexpr std::string_view dvd[] = {"dvd"};
constexpr std::string_view inter[] = {"inter"};
constexpr std::string_view comp[] = {"comp"};
constexpr std::string_view comm[] = {"comm"};
constexpr std::string_view assoc[] = {"assoc"};
constexpr std::string_view distrib[] = {"distrib"};
constexpr std::string_view pos[] = {"pos"};
constexpr std::string_view nonneg[] = {"nonneg"};
constexpr std::string_view nonpos[] = {"nonpos"};
constexpr std::string_view neg[] = {"neg"};
constexpr std::string_view inv[] = {"inv"};
constexpr std::string_view pow[] = {"pow"};
constexpr std::string_view compl_[] = {"compl"};
constexpr std::string_view mem[] = {"mem"};
constexpr std::string_view of_imp[] = {"of", "imp"};
constexpr std::string_view supremum[] = {"sup", "isup", "ssup", "csup"};
constexpr std::string_view infimum[] = {"inf", "iinf", "sinf", "cinf"};
constexpr std::string_view prod_mul[] = {"prod", "mul"};
constexpr std::string_view add[] = {"add"};
constexpr std::string_view mul[] = {"mul"};
constexpr std::string_view sub[] = {"sub"};
constexpr std::string_view div[] = {"div"};
constexpr std::string_view deriv[] = {"deriv"};
constexpr std::string_view sq[] = {"sq"};
constexpr std::string_view abs[] = {"abs"};
constexpr std::string_view exp[] = {"exp"};
constexpr std::string_view log[] = {"log"};
constexpr std::string_view increasing[] = {"monotone", "mono", "strictmono"};
constexpr std::string_view decreasing[] = {"antitone", "anti", "strictanti"};
constexpr std::string_view or_[] = {"or"};
constexpr std::string_view and_[] = {"and"};
constexpr std::string_view iff[] = {"iff"};
constexpr std::string_view not_[] = {"not"};
constexpr std::string_view exists[] = {"exists"};
constexpr std::string_view forall[] = {"forall"};
constexpr std::string_view eq[] = {"eq"};
constexpr std::string_view ne[] = {"ne"};
constexpr std::string_view notmem[] = {"notmem", "not_mem"};
constexpr std::string_view union_[] = {"union"};
constexpr std::string_view sunion[] = {"sunion"};
constexpr std::string_view sinter[] = {"sinter"};
constexpr std::string_view iunion[] = {"iunion", "biunion"};
constexpr std::string_view iinter[] = {"iinter", "biinter"};
constexpr std::string_view subset[] = {"subset"};
constexpr std::string_view ssubset[] = {"ssubset"};
constexpr std::string_view ssubset_subset[] = {"ssubset", "subset"};
constexpr std::string_view empty[] = {"empty"};
constexpr std::string_view sdiff[] = {"sdiff"};
constexpr std::string_view sub_neg[] = {"sub", "neg"};
constexpr std::string_view mul_prod[] = {"mul", "prod"};
constexpr std::string_view smul[] = {"smul"};
constexpr std::string_view sum[] = {"sum"};
constexpr std::string_view prod[] = {"prod"};
constexpr std::string_view le_ge[] = {"le", "ge"};
constexpr std::string_view lt_gt[] = {"lt", "gt"};
constexpr std::string_view sup[] = {"sup"};
constexpr std::string_view inf[] = {"inf"};
constexpr std::string_view isup[] = {"isup", "bisup", "cisup"};
constexpr std::string_view iinf[] = {"iinf", "biinf", "ciinf"};
constexpr std::string_view bot[] = {"bot"};
constexpr std::string_view top[] = {"top"};
constexpr std::string_view norm[] = {"norm"};
constexpr std::string_view zero[] = {"zero"};
constexpr std::string_view one[] = {"one"};
constexpr std::string_view two[] = {"two"};
constexpr std::string_view pos_lt_zero[] = {"pos", "lt", "zero"};
constexpr std::string_view nonneg_le_zero[] = {"nonneg", "le", "zero"};
constexpr std::string_view neg_lt_zero[] = {"neg", "lt", "zero"};
constexpr std::string_view nonpos_le_zero[] = {"nonpos", "le", "zero"};
constexpr std::string_view ne_zero[] = {"ne", "zero"};
}  // namespace alt

struct Row {
  std::string_view text;
  Words alternatives;
};

// English words that stand for name words; a piece is looked up lower-cased.
constexpr Row WORDS[] = {
    {"divides", alt::dvd},           {"divisible", alt::dvd},         {"divisibility", alt::dvd},
    {"intersection", alt::inter},    {"composition", alt::comp},      {"composite", alt::comp},
    {"commutative", alt::comm},      {"commutativity", alt::comm},    {"associative", alt::assoc},
    {"associativity", alt::assoc},   {"distributive", alt::distrib},  {"distributivity", alt::distrib},
    {"positive", alt::pos},          {"nonnegative", alt::nonneg},    {"non-negative", alt::nonneg},
    {"nonpositive", alt::nonpos},    {"negative", alt::neg},          {"inverse", alt::inv},
    {"power", alt::pow},             {"complement", alt::compl_},     {"member", alt::mem},
    {"implies", alt::of_imp},        {"supremum", alt::supremum},     {"infimum", alt::infimum},
    {"product", alt::prod_mul},      {"addition", alt::add},          {"multiplication", alt::mul},
    {"subtraction", alt::sub},       {"division", alt::div},          {"derivative", alt::deriv},
    {"square", alt::sq},             {"absolute", alt::abs},          {"exponential", alt::exp},
    {"logarithm", alt::log},         {"increasing", alt::increasing}, {"decreasing", alt::decreasing},
};
static_assert(std::size(WORDS) == 36);

// Symbols of formulas, in Unicode, ASCII and TeX; the first alternative
// names the symbol in a name guess and marks the relations.
constexpr Row SYMBOLS[] = {
    {"∨", alt::or_},          {"\\lor", alt::or_},
    {"∧", alt::and_},         {"\\land", alt::and_},
    {"→", alt::of_imp},       {"->", alt::of_imp},        {"\\to", alt::of_imp},    {"\\implies", alt::of_imp},
    {"↔", alt::iff},          {"<->", alt::iff},          {"\\iff", alt::iff},
    {"¬", alt::not_},         {"\\neg", alt::not_},       {"\\lnot", alt::not_},
    {"∃", alt::exists},       {"\\exists", alt::exists},
    {"∀", alt::forall},       {"\\forall", alt::forall},
    {"=", alt::eq},
    {"≠", alt::ne},           {"!=", alt::ne},            {"\\ne", alt::ne},        {"\\neq", alt::ne},
    {"∘", alt::comp},         {"\\circ", alt::comp},
    {"∈", alt::mem},          {"\\in", alt::mem},
    {"∉", alt::notmem},       {"\\notin", alt::notmem},
    {"∪", alt::union_},       {"\\cup", alt::union_},
    {"∩", alt::inter},        {"\\cap", alt::inter},
    {"⋃₀", alt::sunion},
    {"⋂₀", alt::sinter},
    {"⋃", alt::iunion},
    {"⋂", alt::iinter},
    {"ᶜ", alt::compl_},
    {"⊆", alt::subset},       {"\\subseteq", alt::subset},
    {"⊂", alt::ssubset},
    {"\\subset", alt::ssubset_subset},
    {"∅", alt::empty},        {"\\emptyset", alt::empty}, {"\\varnothing", alt::empty},
    {"\\setminus", alt::sdiff},
    {"+", alt::add},
    {"-", alt::sub_neg},      {"−", alt::sub_neg},
    {"*", alt::mul},          {"·", alt::mul},            {"\\cdot", alt::mul},
    {"×", alt::mul_prod},     {"\\times", alt::mul_prod},
    {"^", alt::pow},
    {"/", alt::div},
    {"•", alt::smul},
    {"⁻¹", alt::inv},
    {"∣", alt::dvd},          {"\\mid", alt::dvd},
    {"∑", alt::sum},          {"\\sum", alt::sum},
    {"∏", alt::prod},         {"\\prod", alt::prod},
    {"≤", alt::le_ge},        {"≥", alt::le_ge},          {"<=", alt::le_ge},       {">=", alt::le_ge},
    {"\\le", alt::le_ge},     {"\\leq", alt::le_ge},      {"\\ge", alt::le_ge},     {"\\geq", alt::le_ge},
    {"<", alt::lt_gt},        {">", alt::lt_gt},
    {"⊔", alt::sup},
    {"⊓", alt::inf},
    {"⨆", alt::isup},
    {"⨅", alt::iinf},
    {"⊥", alt::bot},          {"\\bot", alt::bot},
    {"⊤", alt::top},          {"\\top", alt::top},
};
static_assert(std::size(SYMBOLS) == 82);

constexpr std::string_view GREATER[] = {">", ">=", "≥", "\\ge", "\\geq"};

struct ZeroRow {
  std::string_view relation;  // "<", "≤" or "≠"
  bool zero_first;
  Words alternatives;
};
constexpr ZeroRow WITH_ZERO[] = {
    {"<", true, alt::pos_lt_zero},   {"≤", true, alt::nonneg_le_zero}, {"<", false, alt::neg_lt_zero},
    {"≤", false, alt::nonpos_le_zero}, {"≠", false, alt::ne_zero},
};

const Row* symbol_row(std::string_view text) {
  for (const Row& row : SYMBOLS)
    if (row.text == text) return &row;
  return nullptr;
}

bool is_bar(std::string_view text) { return text == "|" || text == "‖"; }
bool is_symbol_text(std::string_view text) { return is_bar(text) || symbol_row(text) != nullptr; }

bool same(Words words, std::initializer_list<std::string_view> expected) {
  return std::equal(words.begin(), words.end(), expected.begin(), expected.end());
}

// "<", "≤" or "≠" for a relation symbol's text; none for anything else.
std::optional<std::string_view> relation_of(std::string_view text) {
  const Row* row = symbol_row(text);
  if (!row) return std::nullopt;
  const std::string_view first = row->alternatives.front();
  if (first == "lt") return "<";
  if (first == "le") return "≤";
  if (first == "ne") return "≠";
  return std::nullopt;
}

// ---- reading a query

struct Token {
  std::string text;
  Words alternatives;
};

UChar32 char_at(std::string_view text, std::size_t at, std::size_t& next) {
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  next = static_cast<std::size_t>(i);
  return c;
}

bool is_letter(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xAA && u_hasBinaryProperty(c, UCHAR_ALPHABETIC));
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The longest symbol at `at` in `piece`; a TeX command counts only before
// a character that is not a letter.
const Row* symbol_at(std::string_view piece, std::size_t at) {
  const std::string_view rest = piece.substr(at);
  const Row* best = nullptr;
  for (const Row& row : SYMBOLS) {
    if (!rest.starts_with(row.text)) continue;
    if (best && best->text.size() >= row.text.size()) continue;
    if (row.text.front() == '\\' && rest.size() > row.text.size()) {
      std::size_t next = 0;
      if (is_letter(char_at(rest, row.text.size(), next))) continue;
    }
    best = &row;
  }
  return best;
}

void scan_piece(std::string_view piece, std::array<unsigned, 2>& bars, std::vector<Token>& tokens) {
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    tokens.push_back({lower_text(pending), {}});
    pending.clear();
  };
  std::size_t at = 0;
  while (at < piece.size()) {
    if (const Row* row = symbol_at(piece, at)) {
      flush();
      tokens.push_back({std::string(row->text), row->alternatives});
      at += row->text.size();
      continue;
    }
    std::size_t next = 0;
    const UChar32 c = char_at(piece, at, next);
    if (c == '$' || c == '(' || c == ')' || c == '{' || c == '}') {
      // skipped: f(x) reads as the word fx
    } else if (c == '|' || c == 0x2016) {
      flush();
      unsigned& counter = bars[c == '|' ? 0 : 1];
      // Only an opening bar stands for abs or norm; its closing one does not.
      if (counter % 2 == 0) tokens.push_back({std::string(piece.substr(at, next - at)), c == '|' ? Words(alt::abs) : Words(alt::norm)});
      ++counter;
    } else {
      pending.append(piece.substr(at, next - at));
    }
    at = next;
  }
  flush();
}

std::vector<Token> tokens_of(std::string_view query) {
  std::vector<Token> tokens;
  std::array<unsigned, 2> bars{0, 0};
  std::size_t start = 0;
  std::size_t at = 0;
  auto piece_ends = [&](std::size_t end) {
    if (end > start) {
      const std::string_view piece = query.substr(start, end - start);
      const std::string lowered = lower_text(piece);
      const Row* word = nullptr;
      for (const Row& row : WORDS)
        if (row.text == lowered) word = &row;
      if (word)
        tokens.push_back({lowered, word->alternatives});
      else
        scan_piece(piece, bars, tokens);
    }
  };
  while (at < query.size()) {
    std::size_t next = 0;
    const UChar32 c = char_at(query, at, next);
    if (c == ',' || (c >= 0 && u_isUWhiteSpace(c))) {
      piece_ends(at);
      start = next;
    }
    at = next;
  }
  piece_ends(query.size());
  return tokens;
}

bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Words digit_alternatives(std::string_view text) {
  if (text == "0") return alt::zero;
  if (text == "1") return alt::one;
  if (text == "2") return alt::two;
  return {};
}

std::string_view part_of(const Term& term) {
  return term.alternatives.empty() ? std::string_view(term.text) : term.alternatives.front();
}

void join(std::string& out, std::string_view part) {
  if (!out.empty()) out.push_back('_');
  out.append(part);
}

}  // namespace

Query read_query(std::string_view text) {
  Query query;
  std::vector<Token> tokens = tokens_of(text);

  query.formula = std::any_of(tokens.begin(), tokens.end(),
                              [](const Token& t) { return !t.alternatives.empty() && is_symbol_text(t.text); });
  if (query.formula) {
    // Variable names (x, y) say nothing about a lemma's name; digits do.
    std::erase_if(tokens, [](const Token& t) {
      return t.alternatives.empty() && count_chars(t.text) < 2 && !all_ascii_digits(t.text);
    });
  }

  for (std::size_t i = 0; i < tokens.size();) {
    const Token& cur = tokens[i];
    if (query.formula && i + 1 < tokens.size()) {
      const Token& next = tokens[i + 1];
      const Token* relation = nullptr;
      bool zero_first = false;
      if (cur.text == "0" && relation_of(next.text)) {
        relation = &next;
        zero_first = true;
      } else if (relation_of(cur.text) && next.text == "0") {
        relation = &cur;
      }
      if (relation) {
        if (std::find(std::begin(GREATER), std::end(GREATER), relation->text) != std::end(GREATER))
          zero_first = !zero_first;
        const std::string_view canonical = *relation_of(relation->text);
        const ZeroRow* row = nullptr;
        for (const ZeroRow& r : WITH_ZERO)
          if (r.relation == canonical && r.zero_first == zero_first) row = &r;
        if (row) {
          query.terms.push_back({cur.text + " " + next.text, row->alternatives, true, false});
          i += 2;
          continue;
        }
      }
    }
    Term term;
    term.text = cur.text;
    if (is_symbol_text(cur.text)) {
      term.alternatives = cur.alternatives;
      term.strict = true;
      term.weak = !cur.alternatives.empty() &&
                  (cur.alternatives.front() == "eq" || cur.alternatives.front() == "of" ||
                   cur.alternatives.front() == "iff");
    } else if (query.formula && cur.alternatives.empty() && !digit_alternatives(cur.text).empty()) {
      term.alternatives = digit_alternatives(cur.text);
      term.strict = true;
    } else {
      term.alternatives = cur.alternatives;
      term.strict = query.formula && count_chars(cur.text) == 1 && !cur.alternatives.empty();
      term.weak = cur.text == "math" || cur.text == "maths" || cur.text == "mathematics" ||
                  cur.text == "mathematical";
    }
    query.terms.push_back(std::move(term));
    ++i;
  }

  for (const Term& term : query.terms) {
    if (!query.text.empty()) query.text.push_back(' ');
    query.text += term.text;
  }
  // The name guess: a → b is named b_of_a.
  std::vector<const Term*> content;
  for (const Term& term : query.terms)
    if (!same(term.alternatives, {"eq"})) content.push_back(&term);
  const auto implication = std::find_if(content.begin(), content.end(),
                                        [](const Term* t) { return same(t->alternatives, {"of", "imp"}); });
  if (implication == content.end()) {
    for (const Term* term : content) join(query.guess, part_of(*term));
  } else {
    std::vector<std::string_view> parts;
    for (auto it = implication + 1; it != content.end(); ++it) parts.push_back(part_of(**it));
    parts.push_back("of");
    for (auto it = content.begin(); it != implication; ++it) parts.push_back(part_of(**it));
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (p > 0) query.guess.push_back('_');
      query.guess.append(parts[p]);
    }
  }
  return query;
}

// ---- finding text

namespace {

std::size_t find_plain(const char* text, std::size_t size, std::string_view needle) {
  const void* found = ::memmem(text, size, needle.data(), needle.size());
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : std::string_view::npos;
}

#if defined(__x86_64__)
// Compares the needle's first byte and its last byte with 32 places at
// once; only places where both agree are compared whole. Short needles in
// long lowered text (the usual query) see few such places.
__attribute__((target("avx2"))) std::size_t find_avx2(const char* text, std::size_t size, std::string_view needle) {
  const std::size_t k = needle.size();
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  std::size_t i = 0;
  for (; i + k - 1 + 32 <= size; i += 32) {
    const __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + k - 1));
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(first, at_first), _mm256_cmpeq_epi8(last, at_last))));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
      if (k <= 2 || std::memcmp(text + i + bit + 1, needle.data() + 1, k - 2) == 0) return i + bit;
      mask &= mask - 1;
    }
  }
  const std::size_t rest = find_plain(text + i, size - i, needle);
  return rest == std::string_view::npos ? rest : i + rest;
}

// Asked on first use: a static initialiser could run before the
// processor's features are read.
bool has_avx2() {
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return supported;
}
#endif

}  // namespace

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const char* start = text.data() + from;
  const std::size_t size = text.size() - from;
  if (needle.size() > size) return std::string_view::npos;
  std::size_t found;
#if defined(__x86_64__)
  if (has_avx2())
    found = find_avx2(start, size, needle);
  else
#endif
    found = find_plain(start, size, needle);
  return found == std::string_view::npos ? found : from + found;
}

// ---- ranking

namespace {

bool contains(std::string_view text, std::string_view part) {
  // Names are short: a plain scan beats setting up a long search.
  if (text.size() < 64) return text.find(part) != std::string_view::npos;
  return find_text(text, part) != std::string_view::npos;
}

std::string_view last_part(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Calls `visit` on each part of `text` split at any of `separators`
// (empty parts included); stops when it answers true, and answers that.
template <class Visit>
bool any_part(std::string_view text, std::string_view separators, Visit&& visit) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of(separators, start);
    if (visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_alternative(const Term& term, std::string_view part) {
  return std::find(term.alternatives.begin(), term.alternatives.end(), part) != term.alternatives.end();
}

struct Scored {
  double score;
  std::uint32_t entry;
};

// Best first: higher score (by the total order of doubles), then file order.
bool before(const Scored& a, const Scored& b) {
  const auto order = std::strong_order(a.score, b.score);
  if (order != 0) return order > 0;
  return a.entry < b.entry;
}

// Every entry whose flat text (names or docstrings, with the entries'
// starts in `starts`) holds `needle`, marked in `marks`; one pass over the
// text, which goes on after a hit at the next entry's start.
void mark_occurrences(std::string_view flat, const std::vector<std::uint64_t>& starts, std::string_view needle,
                      std::vector<std::uint8_t>& marks, std::uint8_t bit) {
  if (needle.empty()) return;
  std::size_t at = 0;
  auto from = starts.begin();
  while (at < flat.size()) {
    const std::size_t offset = find_text(flat, needle, at);
    if (offset == std::string_view::npos) return;
    // Hits only move forward, so the entry is sought after the last one.
    from = std::upper_bound(from, starts.end(), static_cast<std::uint64_t>(offset)) - 1;
    marks[static_cast<std::size_t>(from - starts.begin())] |= bit;
    ++from;
    if (from == starts.end()) return;
    at = static_cast<std::size_t>(*from);
  }
}

}  // namespace

std::vector<const Entry*> Index::search(std::string_view text, std::size_t limit) const {
  if (limit == 0) return {};
  const Query query = read_query(text);
  if (query.terms.empty()) return {};
  const std::vector<Term>& terms = query.terms;
  const bool alternatives_present =
      std::any_of(terms.begin(), terms.end(), [](const Term& t) { return !t.alternatives.empty(); });

  // Module matches, once for all modules: which terms equal one of a
  // module's words, and which modules hold the whole query as a phrase.
  std::unordered_map<std::string_view, std::vector<std::size_t>> loose_terms;  // text -> terms
  for (std::size_t t = 0; t < terms.size(); ++t)
    if (!terms[t].strict) loose_terms[terms[t].text].push_back(t);
  std::vector<std::vector<std::uint8_t>> module_match(terms.size());  // empty: no module matches
  std::vector<std::uint8_t> phrase(module_words_.size(), 0);
  const std::string phrase_text = " " + query.text + " ";
  for (std::size_t m = 0; m < module_words_.size(); ++m) {
    const std::string_view words = module_words_[m];
    if (!loose_terms.empty()) {
      any_part(words, " ", [&](std::string_view word) {
        if (auto found = loose_terms.find(word); found != loose_terms.end()) {
          for (std::size_t t : found->second) {
            if (module_match[t].empty()) module_match[t].assign(module_words_.size(), 0);
            module_match[t][m] = 1;
          }
        }
        return false;
      });
    }
    if (terms.size() >= 2) phrase[m] = contains(" " + std::string(words) + " ", phrase_text);
  }
  auto matches_module = [&](std::size_t t, std::uint32_t entry) {
    return !module_match[t].empty() && module_match[t][module_of_[entry]] != 0;
  };

  // Terms that are alike act alike: a long query of repeated symbols is
  // looked for and weighed once per distinct term.
  std::vector<std::size_t> group(terms.size());
  std::vector<std::size_t> distinct;  // the first term of each group
  {
    std::map<std::tuple<std::string_view, const std::string_view*, bool, bool>, std::size_t> seen;
    for (std::size_t t = 0; t < terms.size(); ++t) {
      const auto key = std::make_tuple(std::string_view(terms[t].text), terms[t].alternatives.data(), terms[t].strict,
                                       terms[t].weak);
      auto [found, added] = seen.try_emplace(key, distinct.size());
      if (added) distinct.push_back(t);
      group[t] = found->second;
    }
  }
  // Every term's text and alternatives, looked up per part of a name.
  std::unordered_set<std::string_view> known_set;
  std::vector<std::string_view> known_list;
  for (const Term& term : terms) {
    known_set.insert(term.text);
    known_set.insert(term.alternatives.begin(), term.alternatives.end());
  }
  if (known_set.size() <= 16) known_list.assign(known_set.begin(), known_set.end());
  auto known = [&](std::string_view part) {
    if (known_list.empty()) return known_set.contains(part);
    return std::find(known_list.begin(), known_list.end(), part) != known_list.end();
  };

  // What each distinct term finds in each entry, from one pass per text
  // over the lowered names and docstrings: bit NAME_TEXT, bit NAME_ALTERNATIVE,
  // bit DOC_TEXT. A term that needs no pass (the candidates are already few)
  // has no list and is looked at entry by entry.
  constexpr std::uint8_t NAME_TEXT = 1, NAME_ALTERNATIVE = 2, DOC_TEXT = 4;
  constexpr std::size_t MAX_KEPT_LISTS = 32;
  const std::size_t count = entries_.size();
  std::vector<std::vector<std::uint8_t>> found_in(distinct.size());
  auto finds = [&](std::size_t g, std::uint32_t e) -> std::uint8_t {
    if (!found_in[g].empty()) return found_in[g][e];
    const Term& term = terms[distinct[g]];
    const std::string_view name = lowered_name(e);
    std::uint8_t bits = 0;
    if (contains(name, term.text)) bits |= NAME_TEXT;
    if (std::any_of(term.alternatives.begin(), term.alternatives.end(),
                    [&](std::string_view a) { return contains(name, a); }))
      bits |= NAME_ALTERNATIVE;
    if (contains(lowered_doc(e), term.text)) bits |= DOC_TEXT;
    return bits;
  };

  // Candidates: an entry stays only if every term that is not weak finds
  // something in it (or matches its module), so each such term narrows the
  // set; once the set is small, the remaining entries are looked at one by
  // one instead of passing over all the text.
  std::vector<std::uint32_t> candidates;
  bool all = true;
  for (std::size_t g = 0; g < distinct.size(); ++g) {
    const std::size_t t = distinct[g];
    const Term& term = terms[t];
    const bool few = !all && candidates.size() < count / 32 + 64;
    if (!few) {
      auto& bits = found_in[g];
      bits.assign(count, 0);
      mark_occurrences(names_, name_at_, term.text, bits, NAME_TEXT);
      for (std::string_view a : term.alternatives) mark_occurrences(names_, name_at_, a, bits, NAME_ALTERNATIVE);
      mark_occurrences(docs_, doc_at_, term.text, bits, DOC_TEXT);
    }
    if (!term.weak) {
      auto passes = [&](std::uint32_t e) { return finds(g, e) != 0 || matches_module(t, e); };
      if (all) {
        for (std::uint32_t e = 0; e < count; ++e)
          if (passes(e)) candidates.push_back(e);
        all = false;
      } else {
        std::erase_if(candidates, [&](std::uint32_t e) { return !passes(e); });
      }
      if (candidates.empty()) return {};
    }
    // A query of very many different words keeps the lists of its first
    // ones only, so its memory stays bounded.
    if (g >= MAX_KEPT_LISTS) std::vector<std::uint8_t>().swap(found_in[g]);
  }
  if (all) {
    candidates.resize(count);
    for (std::uint32_t e = 0; e < count; ++e) candidates[e] = e;
  }

  // Scoring the candidates.
  std::vector<Scored> kept;
  kept.reserve(candidates.size());
  std::vector<double> adds_of(distinct.size());
  for (const std::uint32_t e : candidates) {
    const Entry& entry = entries_[e];
    const std::string_view name = lowered_name(e);
    const std::string_view doc = lowered_doc(e);
    const std::string_view last = last_part(name);
    // What each distinct term adds; none: the entry is dropped.
    bool dropped = false;
    for (std::size_t g = 0; g < distinct.size() && !dropped; ++g) {
      const std::size_t t = distinct[g];
      const Term& term = terms[t];
      const std::uint8_t bits = finds(g, e);
      const bool in_name = (bits & NAME_TEXT) != 0;
      bool whole = false;
      if (in_name && any_part(last, "_", [&](std::string_view part) { return part == term.text; })) {
        whole = true;
      } else if ((in_name && alternatives_present) || (bits & NAME_ALTERNATIVE) != 0) {
        whole = any_part(name, "_.", [&](std::string_view part) { return part == term.text || is_alternative(term, part); });
      }
      const bool hit = whole || (in_name && !term.strict);
      const bool in_doc = (bits & DOC_TEXT) != 0;
      double adds = 0;
      if (hit || in_doc) {
        if (last == term.text)
          adds = 12;
        else if (whole)
          adds = 8;
        else if (hit)
          adds = 4;
        if (in_doc && !(alternatives_present && whole)) adds += 1.5;
      } else if (matches_module(t, e)) {
        adds = 2;
      } else if (!term.weak) {
        dropped = true;
      }
      adds_of[g] = adds;
    }
    if (dropped) continue;
    // Added term by term, in query order, as the scores are compared exactly.
    double score = 0;
    for (std::size_t t = 0; t < terms.size(); ++t) score += adds_of[group[t]];
    if (terms.size() >= 2) {
      if (contains(doc, query.text)) score += 10;
      if (contains(name, query.guess)) score += 6;
    }
    if (phrase[module_of_[e]]) score += 14;
    if (alternatives_present) {
      std::size_t unmatched = 0;
      any_part(last, "_", [&](std::string_view part) {
        if (!known(part)) ++unmatched;
        return false;
      });
      score -= 2.0 * static_cast<double>(unmatched);
      if (unmatched == 0) score += 10;
      const std::string_view guess = query.guess;
      if (last == guess || (guess.size() > last.size() && guess.starts_with(last) && guess[last.size()] == '_'))
        score += 6;
    }
    score -= 0.02 * static_cast<double>(name.size());
    if (entry.k == "def" || entry.k == "theorem") score += 1;
    if (entry.m.starts_with("Lean.") || entry.m.starts_with("Init.Grind")) score -= 4;
    if (entry.d && !alternatives_present) score += 0.5;
    kept.push_back({score, e});
  }

  // The best `limit` in the order of a stable sort by score.
  const std::size_t take = std::min(limit, kept.size());
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(take), kept.end(), before);
  std::vector<const Entry*> found;
  found.reserve(take);
  for (std::size_t i = 0; i < take; ++i) found.push_back(&entries_[kept[i].entry]);
  return found;
}

}  // namespace quorvane_lean::search
