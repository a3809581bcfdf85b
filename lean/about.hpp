#pragma once
// Module suggestions (Index::modules_like) and about cards
// (Index::about_groups, Index::about): read from a loaded Index without
// starting Lean. The operations are members of Index (lean/index.hpp); this
// header adds what a card's Lean code needs besides.
//
// modules_like: modules below the given one first (shorter first), then
// modules sharing trailing parts with it, never the module itself.
// about_groups: the entries filed under a name, scored by how closely they
// belong to it, one group per role in role order; at most `limit` chosen
// over all groups (from at most 4 modules, the declaration's own included)
// and `more` further ones per group.

#include <span>
#include <string>

#include "lean/index.hpp"

namespace quorvane_lean::search {

// "import {}\n" per module, in order.
std::string import_lines(std::span<const std::string> modules);

}  // namespace quorvane_lean::search
