/*
 * Turns the program's menu data into the shell's entries, keeping order and nesting: `native`
 * passes on each item's text fields, maps its kind and calls itself for the entries below.
 */
#include "app/native_menu.hpp"

namespace quorvane_lib::menu {

namespace {

quorvane_shell::MenuEntry::Kind kind_of(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::Separator:
      return quorvane_shell::MenuEntry::Kind::Separator;
    case Item::Kind::Submenu:
      return quorvane_shell::MenuEntry::Kind::Submenu;
    case Item::Kind::Action:
      break;
  }
  return quorvane_shell::MenuEntry::Kind::Action;
}

}  // namespace

std::vector<quorvane_shell::MenuEntry> native(const Bar& bar) {
  std::vector<quorvane_shell::MenuEntry> out;
  out.reserve(bar.size());
  for (const auto& item : bar) {
    // The recursion ends at an item without entries, whose list comes out empty.
    out.push_back({kind_of(item.kind), item.id, item.title, item.accelerator, native(item.items)});
  }
  return out;
}

}  // namespace quorvane_lib::menu
