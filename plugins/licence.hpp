#pragma once
// Licence classes: an SPDX licence expression sorted into one of five
// classes, from free for any use to terms the program does not know. A pure
// function of the text; it reads nothing and never fails.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane_plugins {

// Ranked from the most to the least permissive; the fold compares ranks.
enum class LicenceClass { permissive = 0, weak_copyleft = 1, copyleft = 2, non_commercial = 3, unknown = 4 };

// "permissive", "weak-copyleft", "copyleft", "non-commercial" or "unknown".
std::string_view licence_class_text(LicenceClass licence);

// The class of one licence term: trimmed, outer parentheses and a
// " WITH {exception}" dropped, trailing "+" removed, then looked up.
LicenceClass licence_term_class(std::string_view term);

// An expression as the fold reads it: alternatives (joined by OR), each a
// list of operands (joined by AND); an operand is a group, read the same way,
// or a licence term as written.
struct LicenceExpression {
  struct Operand {
    std::string term;                       // when not a group
    std::vector<LicenceExpression> group;   // one expression, when a group
  };
  std::vector<std::vector<Operand>> alternatives;
};

// Reads the structure: OR splits first, then AND, outside parentheses; a
// term wrapped whole in a matching pair is a group. Unbalanced or very deep
// parentheses group nothing.
LicenceExpression read_licence_expression(std::string_view expression);

// The class of a whole expression. AND binds tighter than OR; an AND
// takes its worst operand, an OR its best. Parentheses group: a term
// wrapped in a matching pair is folded as an expression of its own, so
// "(MIT OR Apache-2.0) AND GPL-3.0-only" is copyleft. Only upper-case AND
// and OR with one space on each side are operators; anything else is part
// of a term. Unbalanced parentheses group nothing.
LicenceClass licence_class(std::string_view expression);

}  // namespace quorvane_plugins
