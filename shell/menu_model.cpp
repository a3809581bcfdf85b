/*
 * Turns the program's menu entries into GIO's menu model and lists their shortcuts. Submenus are
 * built by recursion, so they may nest to whatever depth the entries do. The model and the
 * shortcut list are made by separate walks over the same entries, and both compose the action name
 * from kMenuAction and the entry's id, which ties a shortcut to its item.
 */
#include "shell/menu_model.hpp"

namespace quorvane_shell {

namespace {

// GTK reads underscores in menu labels as mnemonics; titles are shown as
// they are written.
std::string literal_label(const std::string& title) {
  std::string out;
  for (char c : title) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

GMenuItem* action_item(const MenuEntry& entry) {
  GMenuItem* item = g_menu_item_new(literal_label(entry.title).c_str(), nullptr);
  std::string action = std::string("app.") + kMenuAction;
  // The new variant is floating and the item takes it over, so it is not released here.
  g_menu_item_set_action_and_target_value(item, action.c_str(), g_variant_new_string(entry.id.c_str()));
  if (!entry.accelerator.empty()) {
    g_menu_item_set_attribute(item, "accel", "s", entry.accelerator.c_str());
  }
  return item;
}

// Declared ahead because append_entry and submenu_model call each other.
GMenu* submenu_model(const std::vector<MenuEntry>& entries);

// Appends one entry to a section.
void append_entry(GMenu* section, const MenuEntry& entry) {
  GMenuItem* item = nullptr;
  if (entry.kind == MenuEntry::Kind::Action) {
    item = action_item(entry);
  } else if (entry.kind == MenuEntry::Kind::Submenu) {
    GMenu* inner = submenu_model(entry.items);
    item = g_menu_item_new_submenu(literal_label(entry.title).c_str(), G_MENU_MODEL(inner));
    // The item holds its own reference to the submenu, so ours is dropped.
    g_object_unref(inner);
  } else {
    // Separators are handled in submenu_model; one placed directly in the bar ends here and adds
    // nothing.
    return;
  }
  g_menu_append_item(section, item);
  g_object_unref(item);
}

// A submenu: its entries in sections, one per run between separators;
// empty runs (two separators in a row, one at an end) make no section.
GMenu* submenu_model(const std::vector<MenuEntry>& entries) {
  GMenu* menu = g_menu_new();
  GMenu* section = g_menu_new();
  // Runs at each separator and once after the last entry. For A, B, separator, separator, C the
  // sections are [A, B] and [C]; the second separator finds an empty section and drops it.
  auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    }
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::Separator) {
      close_section();
    } else {
      append_entry(section, entry);
    }
  }
  close_section();
  // The last close_section left a fresh, empty section behind.
  g_object_unref(section);
  return menu;
}

void collect_accelerators(const std::vector<MenuEntry>& entries,
                          std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::Submenu) collect_accelerators(entry.items, out);
    if (entry.kind == MenuEntry::Kind::Action && !entry.accelerator.empty()) {
      out.emplace_back(menu_item_action(entry.id), entry.accelerator);
    }
  }
}

}  // namespace

GMenu* build_menu_model(const std::vector<MenuEntry>& bar) {
  GMenu* model = g_menu_new();
  for (const auto& entry : bar) append_entry(model, entry);
  return model;
}

std::string menu_item_action(const std::string& id) {
  std::string action = std::string("app.") + kMenuAction;
  // Printing the name does not consume the target, so the floating reference is sunk here and
  // released below.
  GVariant* target = g_variant_ref_sink(g_variant_new_string(id.c_str()));
  gchar* name = g_action_print_detailed_name(action.c_str(), target);
  std::string out = name;
  g_free(name);
  g_variant_unref(target);
  return out;
}

std::vector<std::pair<std::string, std::string>> menu_accelerators(const std::vector<MenuEntry>& bar) {
  std::vector<std::pair<std::string, std::string>> out;
  collect_accelerators(bar, out);
  return out;
}

}  // namespace quorvane_shell
