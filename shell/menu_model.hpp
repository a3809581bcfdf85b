#pragma once
// The menu bar as GIO's menu model, which GTK draws: every item activates
// the one application action "menu" with the item's id as its string
// target, and a separator starts a new section of its submenu.
//
// GIO only, no GTK: the model is built and read without a display.

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace quorvane_shell {

// The action that every menu item activates, as the application names it.
inline constexpr const char* kMenuAction = "menu";

// The model of the bar; the caller owns the reference.
GMenu* build_menu_model(const std::vector<MenuEntry>& bar);

// The detailed action name of an item ("app.menu('zoom-in')").
std::string menu_item_action(const std::string& id);

// Every item's accelerator: (detailed action name, accelerator) pairs.
std::vector<std::pair<std::string, std::string>> menu_accelerators(const std::vector<MenuEntry>& bar);

}  // namespace quorvane_shell
