#include "plugins/licence.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "plugins/unicode_text.hpp"

namespace quorvane_plugins {

namespace {

constexpr std::array<std::string_view, 16> PERMISSIVE{
    "MIT",          "ISC",          "Zlib",          "0BSD",          "MIT-0",         "CC0-1.0",
    "BSL-1.0",      "PSF-2.0",      "Unlicense",     "CC-BY-4.0",     "Apache-2.0",    "Python-2.0",
    "Unicode-3.0",  "bzip2-1.0.6",  "BSD-2-Clause",  "BSD-3-Clause",
};
constexpr std::array<std::string_view, 4> WEAK_COPYLEFT{"MPL-2.0", "EPL-1.0", "EPL-2.0", "CDDL-1.0"};

constexpr std::string_view OR = " OR ";
constexpr std::string_view AND = " AND ";
// Deeper nesting than this is no licence anyone writes; it is not parsed
// (and the fold stays within a small stack).
constexpr std::size_t MAX_NESTING = 64;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_ascii_nocase(std::string_view text, std::string_view lower_part) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), lower_part.begin(), lower_part.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

LicenceClass worse(LicenceClass a, LicenceClass b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }
LicenceClass better(LicenceClass a, LicenceClass b) { return static_cast<int>(a) <= static_cast<int>(b) ? a : b; }

// Splits `text` at every `separator` found outside parentheses. With
// `grouped` false every parenthesis is plain text, as in a text whose
// parentheses do not balance.
std::vector<std::string_view> split_outside(std::string_view text, std::string_view separator, bool grouped) {
  std::vector<std::string_view> parts;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (grouped && c == '(') ++depth;
    if (grouped && c == ')' && depth > 0) --depth;
    if (depth == 0 && text.compare(i, separator.size(), separator) == 0) {
      parts.push_back(text.substr(start, i - start));
      i += separator.size();
      start = i;
      continue;
    }
    ++i;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Whether every ")" closes an earlier "(" and none stays open, within the
// nesting bound.
bool balanced(std::string_view text) {
  std::size_t depth = 0;
  for (char c : text) {
    if (c == '(' && ++depth > MAX_NESTING) return false;
    if (c == ')') {
      if (depth == 0) return false;
      --depth;
    }
  }
  return depth == 0;
}

// The inside of a term wrapped whole in one matching pair, "(A OR B)".
bool wrapped_whole(std::string_view term) {
  if (term.size() < 2 || term.front() != '(' || term.back() != ')') return false;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < term.size(); ++i) {
    if (term[i] == '(') ++depth;
    if (term[i] == ')' && --depth == 0) return i + 1 == term.size();
  }
  return false;
}

LicenceExpression read(std::string_view expression, bool grouped) {
  LicenceExpression read_expression;
  for (std::string_view alternative : split_outside(expression, OR, grouped)) {
    auto& operands = read_expression.alternatives.emplace_back();
    for (std::string_view term : split_outside(alternative, AND, grouped)) {
      const std::string_view trimmed = trim_unicode_space(term);
      // A group is an expression of its own; a group holding no operator
      // ("(MIT)") reads the same either way.
      if (grouped && wrapped_whole(trimmed)) {
        operands.push_back({"", {read(trimmed.substr(1, trimmed.size() - 2), true)}});
      } else {
        operands.push_back({std::string(term), {}});
      }
    }
  }
  return read_expression;
}

// An AND takes its worst operand, an OR its best alternative.
LicenceClass fold(const LicenceExpression& expression) {
  LicenceClass best = LicenceClass::unknown;
  bool first = true;
  for (const auto& operands : expression.alternatives) {
    LicenceClass worst = LicenceClass::permissive;
    for (const auto& operand : operands) {
      worst = worse(worst, operand.group.empty() ? licence_term_class(operand.term) : fold(operand.group.front()));
    }
    best = first ? worst : better(best, worst);
    first = false;
  }
  return best;
}

}  // namespace

std::string_view licence_class_text(LicenceClass licence) {
  switch (licence) {
    case LicenceClass::permissive: return "permissive";
    case LicenceClass::weak_copyleft: return "weak-copyleft";
    case LicenceClass::copyleft: return "copyleft";
    case LicenceClass::non_commercial: return "non-commercial";
    case LicenceClass::unknown: return "unknown";
  }
  return "unknown";
}

LicenceClass licence_term_class(std::string_view term) {
  term = trim_unicode_space(term);
  while (!term.empty() && (term.front() == '(' || term.front() == ')')) term.remove_prefix(1);
  while (!term.empty() && (term.back() == '(' || term.back() == ')')) term.remove_suffix(1);
  term = trim_unicode_space(term);
  if (const auto with = term.find(" WITH "); with != std::string_view::npos) term = term.substr(0, with);
  while (!term.empty() && term.back() == '+') term.remove_suffix(1);

  if (std::find(PERMISSIVE.begin(), PERMISSIVE.end(), term) != PERMISSIVE.end()) return LicenceClass::permissive;
  if (std::find(WEAK_COPYLEFT.begin(), WEAK_COPYLEFT.end(), term) != WEAK_COPYLEFT.end()) {
    return LicenceClass::weak_copyleft;
  }
  if (term.starts_with("LGPL-")) return LicenceClass::weak_copyleft;
  if (term.starts_with("GPL-") || term.starts_with("AGPL-")) return LicenceClass::copyleft;
  if (contains(term, "-NC") || contains_ascii_nocase(term, "noncommercial")) return LicenceClass::non_commercial;
  return LicenceClass::unknown;
}

LicenceExpression read_licence_expression(std::string_view expression) {
  return read(expression, balanced(expression));
}

LicenceClass licence_class(std::string_view expression) { return fold(read_licence_expression(expression)); }

}  // namespace quorvane_plugins
