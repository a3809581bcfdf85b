// The menu bar as GTK receives it: the program's menu through the shell's
// menu model, read back item by item the way GTK reads it (labels, the
// action and target each item activates, accelerators, sections for the
// separators), with and without self-update.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu.hpp"
#include "app/native_menu.hpp"
#include "shell/menu_model.hpp"

namespace quorvane_lib::menu {
namespace {

std::string text_attribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string out = value;
  g_free(value);
  return out;
}

// One line per item: "label -> target (accel)"; "--" between sections,
// "[title]" opening a submenu and "[/]" closing it.
void read_model(GMenuModel* model, std::vector<std::string>& lines) {
  const int n = g_menu_model_get_n_items(model);
  for (int i = 0; i < n; ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      if (i > 0) lines.push_back("--");
      read_model(section, lines);
      g_object_unref(section);
      continue;
    }
    const std::string label = text_attribute(model, i, G_MENU_ATTRIBUTE_LABEL);
    if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      lines.push_back("[" + label + "]");
      read_model(submenu, lines);
      lines.push_back("[/]");
      g_object_unref(submenu);
      continue;
    }
    std::string line = label;
    const std::string action = text_attribute(model, i, G_MENU_ATTRIBUTE_ACTION);
    GVariant* target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, G_VARIANT_TYPE_STRING);
    line += " -> " + action + ":" + (target ? g_variant_get_string(target, nullptr) : "?");
    if (target) g_variant_unref(target);
    const std::string accel = text_attribute(model, i, "accel");
    if (!accel.empty()) line += " (" + accel + ")";
    lines.push_back(line);
  }
}

std::vector<std::string> drawn(bool updates_configured) {
  GMenu* model = quorvane_shell::build_menu_model(native(build(default_bar(), updates_configured)));
  std::vector<std::string> lines;
  read_model(G_MENU_MODEL(model), lines);
  g_object_unref(model);
  return lines;
}

TEST(NativeMenu, the_bar_reaches_gtk_in_order_with_updates_only_when_configured) {
  const std::vector<std::string> before_help = {
      "[File]",
      "Close Window -> app.menu:close-window (<Control>w)",
      "Quit -> app.menu:quit (<Control>q)",
      "[/]",
      "[Edit]",
      "Cut -> app.menu:cut",
      "Copy -> app.menu:copy",
      "Paste -> app.menu:paste",
      "Select All -> app.menu:select-all",
      "[/]",
      "[View]",
      "Actual Size -> app.menu:zoom-reset (<Control>0)",
      "Zoom In -> app.menu:zoom-in (<Control>equal)",
      "Zoom Out -> app.menu:zoom-out (<Control>minus)",
      "--",
      "Full Screen -> app.menu:fullscreen (F11)",
      "[/]",
      "[Window]",
      "Minimize -> app.menu:minimize",
      "[/]",
      "[Help]",
      "Quorvane Help -> app.menu:help:index (<Control>question)",
      "--",
      "Control and Automate -> app.menu:help:api",
      "Figure Language -> app.menu:help:api-figures",
      "Python -> app.menu:help:api-python",
      "Lean -> app.menu:help:api-lean",
      "For Agents: the Assistant\u2019s Tools -> app.menu:help:api-agents",
      "--",
      "How Quorvane Reads Lean -> app.menu:help:reading-lean",
      "Where References Come From -> app.menu:help:references",
      "About, Acknowledgements and Licence -> app.menu:help:about",
      "--",
  };
  auto with = before_help;
  with.insert(with.end(), {"Check for Updates\u2026 -> app.menu:updates",
                           "Free Space or Uninstall\u2026 -> app.menu:storage",
                           "Send Feedback\u2026 -> app.menu:feedback", "[/]"});
  auto without = before_help;
  without.insert(without.end(), {"Free Space or Uninstall\u2026 -> app.menu:storage",
                                 "Send Feedback\u2026 -> app.menu:feedback", "[/]"});
  EXPECT_EQ(drawn(true), with);
  EXPECT_EQ(drawn(false), without);
}

TEST(NativeMenu, accelerators_bind_the_zoom_and_help_keys_and_leave_the_pages_keys_alone) {
  auto accelerators = quorvane_shell::menu_accelerators(native(build(default_bar(), true)));
  std::vector<std::string> bound;
  for (const auto& [action, accelerator] : accelerators) bound.push_back(action + " " + accelerator);
  EXPECT_EQ(bound, (std::vector<std::string>{
                       "app.menu::close-window <Control>w",
                       "app.menu::quit <Control>q",
                       "app.menu::zoom-reset <Control>0",
                       "app.menu::zoom-in <Control>equal",
                       "app.menu::zoom-out <Control>minus",
                       "app.menu::fullscreen F11",
                       "app.menu('help:index') <Control>question",
                   }));
  // The page answers these itself (find, go to, links, save, undo and the
  // editing keys); a binding here would take them from it.
  for (const char* page_key : {"<Control>f", "<Control>g", "<Control>k", "<Control>s", "<Control>z",
                               "<Control>c", "<Control>v", "<Control>x", "<Control>a"}) {
    for (const auto& [action, accelerator] : accelerators) EXPECT_NE(accelerator, page_key) << action;
  }
}

}  // namespace
}  // namespace quorvane_lib::menu
