/*
 * Builds the whole index text in memory from one 64-bit state. generate() first draws a list of
 * modules, then writes one JSON line per declaration, whose references point back to names already
 * written. Each random choice goes through below() or pick(), which advance the state, so adding,
 * dropping or reordering a single draw changes the text that follows. A second generate() call
 * carries on from the current state; the same text again needs a new object with the same seed.
 */
#pragma once
// A deterministic generator of declaration indexes shaped like Mathlib's:
// dotted namespaces, snake_case names, about 5,000 CamelCase modules (with
// runs of capitals and digits), about one docstring in five with Unicode
// mathematics, and 0 to 3 related names per entry. The same size and seed
// always give the same text. Used by the search benchmark and by the tests
// that compare lower-casing with Python's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_bench {

class IndexGenerator {
 public:
  explicit IndexGenerator(std::uint64_t seed = 0x5eed) : state_(seed) {}

  // The index text: the head {"v":3}, then `entries` declaration lines.
  std::string generate(std::size_t entries) {
    std::vector<std::string> modules;
    // One module per 60 entries plus one, at most 5,000: 600 entries give 11, 300,000 reach the
    // cap. It is at least 1 even for no entries, as it is used as a divisor.
    const std::size_t module_count = std::max<std::size_t>(1, std::min<std::size_t>(5000, entries / 60 + 1));
    for (std::size_t i = 0; i < module_count; ++i) modules.push_back(module_name());
    std::vector<std::string> names;
    names.reserve(entries);
    std::string text = "{\"v\":3}\n";
    // The module index climbs with i, shifts by 0 to 2 and wraps. With 600 entries and 11 modules,
    // i = 300 gives 5, 6 or 7, and i = 599 gives 10, 0 or 1.
    for (std::size_t i = 0; i < entries; ++i) {
      // The ordered type writes keys in the order they are set; plain nlohmann::json would sort
      // them.
      nlohmann::ordered_json line;
      std::string name = declaration_name();
      line["n"] = name;
      line["k"] = pick(KINDS);
      // Modules hold runs of neighbouring declarations, as files do.
      line["m"] = modules[(i * module_count / std::max<std::size_t>(entries, 1) + below(3)) % module_count];
      if (below(5) == 0) line["d"] = docstring();
      if (!names.empty() && below(20) == 0) line["e"] = names[below(names.size())];
      const std::uint64_t pairs = below(4);
      if (pairs > 0 && !names.empty()) {
        auto list = nlohmann::ordered_json::array();
        // Draws from the latest 200 names at most: with 1,000 written, indexes 800 to 999. The
        // same name may come twice. A braced list is evaluated left to right, which fixes the
        // order of the two draws.
        for (std::uint64_t p = 0; p < pairs; ++p)
          list.push_back({names[names.size() - 1 - below(std::min<std::size_t>(names.size(), 200))],
                          std::string(1, "rcxkqpz"[below(7)])});
        line["a"] = std::move(list);
      }
      if (below(10) == 0) line["s"] = true;
      // Dumped without indentation, and a newline inside a docstring is escaped, so each entry
      // stays on one line. Non-ASCII text is kept as UTF-8, and invalid UTF-8 would throw.
      text += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
      text += '\n';
      // Added only after its line is written, so an entry refers only to earlier ones.
      names.push_back(std::move(name));
    }
    return text;
  }

 private:
  static constexpr std::array<std::string_view, 8> KINDS = {"theorem", "theorem", "theorem", "theorem",
                                                            "def",     "instance", "structure", "abbrev"};
  static constexpr std::array<std::string_view, 40> AREAS = {
      "Algebra",  "Analysis",   "CategoryTheory", "Combinatorics",  "Data",        "Dynamics",   "FieldTheory",
      "Geometry", "GroupTheory", "LinearAlgebra", "Logic",          "MeasureTheory", "ModelTheory", "NumberTheory",
      "Order",    "Probability", "RingTheory",    "SetTheory",      "Topology",    "Computability", "Condensed",
      "InformationTheory", "RepresentationTheory", "AlgebraicGeometry", "AlgebraicTopology", "Control", "Deprecated",
      "Init",     "Lean",        "Tactic",        "Util",           "Testing",     "Mathport",   "Std",
      "Archive",  "Counterexamples", "GCDMonoid", "IsROrC",         "ÄquivalenzKlassen", "ΩSpaces"};
  static constexpr std::array<std::string_view, 48> PARTS = {
      "Basic",  "Defs",     "Lemmas",  "Group",  "Monoid", "Ring",   "Field",  "Module",  "Nat",    "Int",
      "Rat",    "Real",     "Complex", "Finset", "Fintype", "Set",   "List",   "Multiset", "Filter", "Order",
      "Lattice", "Bounded", "Complete", "GCD",   "PNat",   "ZMod",   "Matrix", "Polynomial", "Power", "Series",
      "Deriv",  "Integral", "Measure", "Metric", "Normed", "Inner",  "Prod",   "Pi",      "Sigma",  "Sum",
      "Log2",   "Exp",      "Trigonometric", "Convex", "Ideal", "Quotient", "Localization", "SpecialFunctions"};
  static constexpr std::array<std::string_view, 32> SPACES = {
      "Nat",     "Int",       "Real",     "Complex",    "Finset",   "Set",    "List",   "Multiset",
      "Filter",  "MeasureTheory", "CategoryTheory", "Polynomial", "Matrix", "Ideal", "Submodule", "LinearMap",
      "ContinuousLinearMap", "Function", "Equiv", "Order", "Lattice", "Group", "Monoid", "Ring",
      "ENNReal", "NNReal",    "Ordinal",  "Cardinal",   "ZMod",     "PNat",   "Fin",    "IsROrC"};
  static constexpr std::array<std::string_view, 64> WORDS = {
      "add",   "mul",    "sub",     "div",     "neg",   "inv",   "pow",   "comm",  "assoc", "le",   "lt",   "ge",
      "gt",    "eq",     "ne",      "zero",    "one",   "two",   "pos",   "nonneg", "nonpos", "of",  "iff", "not",
      "sum",   "prod",   "mem",     "subset",  "union", "inter", "compl", "sup",   "inf",   "abs",  "norm", "dist",
      "continuous", "monotone", "deriv", "integral", "exp", "log", "sin", "cos", "sq", "sqrt", "card", "map",
      "comp",  "id",     "apply",   "coe",     "smul",  "dvd",   "gcd",   "lcm",   "prime", "succ", "pred", "min",
      "max",   "self"};
  // Holds awkward cases for lower-casing: İ grows from 2 bytes to 3, ẞ shrinks from 3 to 2, and
  // the last Σ of ΣΑΣ depends on its position. Quotes, a backslash and a newline exercise JSON
  // escaping.
  static constexpr std::array<std::string_view, 40> PROSE = {
      "the",      "sum",     "of",       "a",        "positive", "continuous", "function", "is",      "nonnegative",
      "If",       "Then",    "For",      "every",    "Real",     "number",     "Lemma",    "THEOREM", "Σ",
      "∑ i ∈ s, f i", "‖x‖ ≤ C", "0 < ε",  "∀ x, f x = g x", "a + b ≤ c", "Λ",   "ΣΑΣ",      "İstanbul", "ẞ",
      "Ångström", "ǅ",        "ﬁnite",   "ΩMEGA",    "Ⓐ",         "µ",       "`Finset.sum`", "\"quoted\"", "back\\slash",
      "line\nbreak", "naïve", "Œuvre",  "ΔΦ"};

  std::uint64_t next() {
    // splitmix64: the same numbers on every platform and library.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n = 0 it returns 0 without advancing the state.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  template <class List>
  std::string_view pick(const List& list) {
    return list[below(list.size())];
  }

  std::string module_name() {
    std::string name = "Mathlib.";
    name += pick(AREAS);
    const std::uint64_t depth = 1 + below(3);
    for (std::uint64_t i = 0; i < depth; ++i) {
      name += '.';
      name += pick(PARTS);
      if (below(4) == 0) name += pick(PARTS);
    }
    return name;
  }

  // Joins 0 to 2 namespaces and 1 to 5 words, as in Nat.add_comm. Nothing checks for repeats, so
  // names need not be unique.
  std::string declaration_name() {
    std::string name;
    const std::uint64_t spaces = below(3);
    for (std::uint64_t i = 0; i < spaces; ++i) {
      name += pick(SPACES);
      name += '.';
    }
    const std::uint64_t words = 1 + below(5);
    for (std::uint64_t i = 0; i < words; ++i) {
      if (i > 0) name += '_';
      name += pick(WORDS);
    }
    // Four of the 16 values add a suffix, so about a quarter of the names get one.
    switch (below(16)) {
      case 0: name += "'"; break;
      case 1: name += "₀"; break;
      case 2: name += "_ε"; break;
      case 3: name += "ΦΨ"; break;
      default: break;
    }
    return name;
  }

  // Joins 4 to 27 pieces, some of them several words long.
  std::string docstring() {
    std::string text;
    const std::uint64_t words = 4 + below(24);
    for (std::uint64_t i = 0; i < words; ++i) {
      if (i > 0) text += ' ';
      text += pick(PROSE);
    }
    return text + ".";
  }

  // Changed by each draw without a lock, so threads must not share a generator.
  std::uint64_t state_;
};

}  // namespace quorvane_bench
