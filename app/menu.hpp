#pragma once
// The application menu as data (the shell draws it), and what choosing one
// of the program's items does.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_lib::menu {

struct Item {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string id;           // what on_menu_event receives; empty for separators and submenus
  std::string title;
  std::string accelerator;  // GTK's form, "<Control>equal"; empty for none
  std::vector<Item> items;  // a submenu's entries
};

// The menu bar: top-level submenus.
using Bar = std::vector<Item>;

// The plain File, Edit, View, Window and Help menus the program starts from;
// their own items are the shell's ("quit", "close-window", "cut", ...).
Bar default_bar();

// Adds the help, feedback, storage and update items to "Help" and the zoom
// items to the top of "View" (making either submenu when it is missing).
Bar build(Bar bar, bool updates_configured);

// What a chosen item needs of the rest of the program.
struct Actions {
  // Sends an event with its payload to the windows labelled `label`.
  std::function<void(const std::string& label, const std::string& event, const nlohmann::json&)> emit;
  std::function<bool(const std::string& label)> has_window;
  std::function<void(const std::string& label)> focus;
  std::function<void(std::string_view zoom_id)> zoom;  // the zoom step on "main"
};

// Menu events: "feedback", "updates", "storage" and "help:{page}" become
// events to the window "main", which comes to the front; anything else is a
// zoom step when "main" exists.
void on_menu_event(std::string_view id, const Actions& actions);

}  // namespace quorvane_lib::menu
