#pragma once
// The program's menu (app/menu.hpp) as the shell draws it, and the shell's
// side of choosing an item.

#include <vector>

#include "app/menu.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib::menu {

// The bar in the shell's terms, entry for entry.
std::vector<quorvane_shell::MenuEntry> native(const Bar& bar);

}  // namespace quorvane_lib::menu
