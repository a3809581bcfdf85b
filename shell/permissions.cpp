/*
 * Decides which shell commands a window may call, from a fixed table of areas and their commands.
 * The table is flattened once into area and command pairs, and a call is granted when its name
 * splits into a pair that matches one of them exactly. Whatever is not listed is refused.
 */
#include "shell/permissions.hpp"

#include <string>

namespace quorvane_shell {

namespace {

struct Area {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// The views point at string literals, which last as long as the program, so grants may copy them
// freely.
const std::vector<Area>& granted_areas() {
  static const std::vector<Area> areas = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return areas;
}

}  // namespace

const std::vector<Grant>& main_window_grant() {
  // Built on the first call and shared afterwards; the returned reference stays valid and the list
  // must not change.
  static const std::vector<Grant> grant = [] {
    std::vector<Grant> out;
    for (const auto& area : granted_areas()) {
      for (auto command : area.commands) out.push_back({area.name, command});
    }
    return out;
  }();
  return grant;
}

// For "plugin:app|version" the area is "app" and the command "version". Both must match in the
// same grant: "plugin:window|set_title" is refused, though "set_title" is listed under "tray".
bool shell_command_granted(std::string_view full_name, std::string_view window_label) {
  if (window_label != "main") return false;
  constexpr std::string_view kPrefix = "plugin:";
  // A name shorter than the prefix yields a shorter piece and fails here, which also keeps the
  // next substr within range.
  if (full_name.substr(0, kPrefix.size()) != kPrefix) return false;
  auto rest = full_name.substr(kPrefix.size());
  // Splits at the first bar; a second one stays in the command, which then matches no grant.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto area = rest.substr(0, bar);
  auto command = rest.substr(bar + 1);
  for (const auto& grant : main_window_grant()) {
    if (grant.area == area && grant.command == command) return true;
  }
  return false;
}

}  // namespace quorvane_shell
