#pragma once
// The plug-ins panel's commands: the catalogue and the installed plug-ins
// listed, a catalogue entry installed (its Python wheels fetched for the
// page's runtime first), a folder added after its licence notice, a plug-in
// removed or switched on and off. Each works from its folders afresh.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dialogs.hpp"
#include "app/dispatcher.hpp"
#include "app/plugin_libraries.hpp"
#include "plugins/wheel_fetch.hpp"

namespace quorvane_lib {
struct App;
}

namespace quorvane_lib::plugins {

// Where the commands work.
struct PluginPlaces {
  std::filesystem::path data;              // the data folder; plug-ins in its "plugins"
  std::filesystem::path catalogue;         // "catalogue.json"
  std::filesystem::path resource_plugins;  // where bundled plug-ins lie
  std::filesystem::path runtime;           // the page's Python runtime
  quorvane_plugins::registry::WheelSource cdn;
  std::filesystem::path launcher;          // the sandbox's, for Lake
  PackFinder pack;                         // the lesson pack, for Lean libraries
};

// The program's places: the recorded folders, and the CDN that serves the
// Python runtime's download.
quorvane_base::Result<PluginPlaces> program_places(App& app);

// {"catalogue": rows, "installed": rows}, every object's keys in byte order.
Answer plugins_list_in(const PluginPlaces& places);
// Null, or what failed; a failure before the install step leaves nothing installed.
Answer plugin_install_in(const PluginPlaces& places, const std::string& id);
Answer plugin_uninstall_in(const PluginPlaces& places, const std::string& id);
Answer plugin_set_enabled_in(const PluginPlaces& places, const std::string& id, bool enabled);

// The licence notice for a plug-in's licence, empty for a permissive one.
std::string licence_notice(const std::string& name, const std::string& licence);

// Runs blocking work away from the dialogs' thread.
using Blocking = std::function<void(std::function<void()>)>;
// The folder picker, the licence notice when there is one, then the install
// on `blocking`; answers {"id", "name", "class"}, or null when the user
// cancels or declines.
void plugin_add_folder(Dialogs& dialogs, const std::string& window, const std::string& app_name,
                       PluginPlaces places, Blocking blocking, std::function<void(Answer)> reply);

}  // namespace quorvane_lib::plugins

namespace quorvane_lib::plugins {

// The commands over the program's places.
Answer plugins_list(App& app);
Answer plugin_install(App& app, const std::string& id);
Answer plugin_uninstall(App& app, const std::string& id);
Answer plugin_set_enabled(App& app, const std::string& id, bool enabled);
// The folder picker on the calling window; the install on the blocking pool.
void plugin_add_folder_call(Call& call, Reply reply);

}  // namespace quorvane_lib::plugins
