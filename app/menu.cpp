/*
 * Builds the menu bar as plain values and turns a chosen item's id into an action. A bar such as
 * the default one goes through build, which adds the Help and zoom items, and on_menu_event later
 * matches ids by their text, so an id changed in one place must change in the other.
 */
#include "app/menu.hpp"

#include <algorithm>

namespace quorvane_lib::menu {

namespace {

Item action(std::string id, std::string title, std::string accelerator = {}) {
  return Item{Item::Kind::Action, std::move(id), std::move(title), std::move(accelerator), {}};
}
Item separator() { return Item{Item::Kind::Separator, {}, {}, {}, {}}; }
Item submenu(std::string title, std::vector<Item> items) {
  return Item{Item::Kind::Submenu, {}, std::move(title), {}, std::move(items)};
}

// Titles are compared exactly and only at the top level. The result points into the bar's own
// storage, so adding a menu to the bar can invalidate it.
Item* find_submenu(Bar& bar, std::string_view title) {
  auto it = std::find_if(bar.begin(), bar.end(), [&](const Item& item) {
    return item.kind == Item::Kind::Submenu && item.title == title;
  });
  return it == bar.end() ? nullptr : &*it;
}

}  // namespace

Bar default_bar() {
  // The keys the page answers itself (Ctrl+F, G, K, S, Z and the editing
  // keys) are left unbound here so that they reach it.
  return {
      submenu("File", {action("close-window", "Close Window", "<Control>w"),
                       action("quit", "Quit", "<Control>q")}),
      submenu("Edit", {action("cut", "Cut"), action("copy", "Copy"), action("paste", "Paste"),
                       action("select-all", "Select All")}),
      submenu("View", {action("fullscreen", "Full Screen", "F11")}),
      submenu("Window", {action("minimize", "Minimize")}),
  };
}

Bar build(Bar bar, bool updates_configured) {
  std::vector<Item> help = {
      action("help:index", "Quorvane Help", "<Control>question"),
      separator(),
      action("help:api", "Control and Automate"),
      action("help:api-figures", "Figure Language"),
      action("help:api-python", "Python"),
      action("help:api-lean", "Lean"),
      action("help:api-agents", "For Agents: the Assistant\u2019s Tools"),
      separator(),
      action("help:reading-lean", "How Quorvane Reads Lean"),
      action("help:references", "Where References Come From"),
      action("help:about", "About, Acknowledgements and Licence"),
      separator(),
  };
  if (updates_configured) help.push_back(action("updates", "Check for Updates\u2026"));
  help.push_back(action("storage", "Free Space or Uninstall\u2026"));
  help.push_back(action("feedback", "Send Feedback\u2026"));

  // An existing Help menu keeps its items first and gets these after them. The default bar has
  // none, so there Help is appended after Window.
  if (Item* existing = find_submenu(bar, "Help")) {
    existing->items.insert(existing->items.end(), help.begin(), help.end());
  } else {
    bar.push_back(submenu("Help", std::move(help)));
  }

  std::vector<Item> zoom = {action("zoom-reset", "Actual Size", "<Control>0"),
                            action("zoom-in", "Zoom In", "<Control>equal"),
                            action("zoom-out", "Zoom Out", "<Control>minus")};
  if (Item* view = find_submenu(bar, "View")) {
    // The separator is needed only in front of older items: the default View menu becomes Actual
    // Size, Zoom In, Zoom Out, a separator, then Full Screen.
    zoom.push_back(separator());
    view->items.insert(view->items.begin(), zoom.begin(), zoom.end());
  } else {
    bar.push_back(submenu("View", std::move(zoom)));
  }
  return bar;
}

void on_menu_event(std::string_view id, const Actions& actions) {
  // The event is emitted even when "main" is absent; only the focus depends on the window.
  auto to_main = [&](const std::string& event, const nlohmann::json& payload) {
    actions.emit("main", event, payload);
    if (actions.has_window("main")) actions.focus("main");
  };
  if (id == "feedback") return to_main("kvd-feedback", nullptr);
  if (id == "updates") return to_main("kvd-updates", nullptr);
  if (id == "storage") return to_main("kvd-storage", nullptr);
  constexpr std::string_view kHelp = "help:";
  if (id.substr(0, kHelp.size()) == kHelp) {
    // The page gets the topic without its prefix: "help:api-lean" sends "api-lean".
    return to_main("kvd-help", std::string(id.substr(kHelp.size())));
  }
  // Ids matched by no test above arrive here unfiltered, so the zoom action receives the whole id,
  // such as "zoom-in".
  if (actions.has_window("main")) actions.zoom(id);
}

}  // namespace quorvane_lib::menu
