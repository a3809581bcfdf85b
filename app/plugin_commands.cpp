/*
 * Carries out the plug-ins panel's commands. Each command first gathers its folders and the wheel
 * source into a PluginPlaces, then calls a body that works from those places, so the same body can
 * run over other folders. A catalogue entry is installed by one of two routes, chosen by whether
 * its manifest asks for Python packages. A plug-in must be registered before its Lean libraries
 * are built, because the build looks it up in the registry. Adding a folder waits on dialogs, so
 * it answers through a reply function and not by a return value.
 */
#include "app/plugin_commands.hpp"

#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "app/downloads.hpp"
#include "app/lean_untrusted.hpp"
#include "app/plugin_answers.hpp"
#include "app/plugin_folders.hpp"
#include "app/states.hpp"
#include "base/atomic_file.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "plugins/licence.hpp"

namespace quorvane_lib::plugins {

namespace fs = std::filesystem;
namespace reg = quorvane_plugins::registry;
using nlohmann::json;
using quorvane_base::fail;

namespace {

// "https://host[:port]" of an address, without its path.
std::string origin_of(const std::string& address) {
  const auto scheme = address.find("://");
  if (scheme == std::string::npos) return address;
  const auto path = address.find('/', scheme + 3);
  return path == std::string::npos ? address : address.substr(0, path);
}

std::string class_text(const std::string& licence) {
  return std::string(quorvane_plugins::licence_class_text(quorvane_plugins::licence_class(licence)));
}

}  // namespace

// Only an unresolved data folder makes this fail. The resource folder and the runtime's base
// address have fallbacks, so a missing one does not stop a command here.
quorvane_base::Result<PluginPlaces> program_places(App& app) {
  PluginPlaces places;
  auto data = quorvane_base::data_dir_cell();
  if (data) {
    places.data = *data;
  } else {
    auto resolved = quorvane_base::resolve_data_dir();
    if (!resolved) return resolved.error();
    places.data = *resolved;
  }
  // With no recorded resource folder the catalogue is a bare file name, looked up in the working
  // folder.
  const auto resources = quorvane_base::resource_dir_cell();
  places.catalogue = resources ? *resources / "plugins" / "catalogue.json" : fs::path("catalogue.json");
  places.resource_plugins = resource_plugins();
  places.runtime = downloads::pyodide_dir();
  std::string base;
  {
    auto& downloads = app.states.downloads;
    // The lock covers only the copy of the string; the address is taken apart after it is
    // released.
    std::lock_guard lock(downloads.mutex);
    base = downloads.sources.runtime_base;
  }
  // An empty base means none was set, and the built-in RUNTIME_BASE is used. Only the origin is
  // kept, without the path.
  places.cdn.origin = origin_of(base.empty() ? std::string(downloads::RUNTIME_BASE) : base);
  places.launcher = sandbox_launcher();
  places.pack = college_pack;
  return places;
}

// Joins two lists by plug-in id: each catalogue row learns whether it is installed, and each
// installed row whether it is catalogued. A catalogue that cannot be loaded fails the whole
// answer, installed rows included.
Answer plugins_list_in(const PluginPlaces& places) {
  auto catalogue = Catalogue::load(places.catalogue);
  if (!catalogue) return catalogue.error();
  const auto installed = registry_in(places.data).installed();
  json catalogue_rows = json::array();
  for (const auto& entry : catalogue->entries) {
    json row = entry_json(entry);
    row["class"] = class_text(entry.licence);
    bool found = false;
    for (const auto& plugin : installed) found = found || plugin.id == entry.id;
    row["installed"] = found;
    row["installable"] = true;
    catalogue_rows.push_back(std::move(row));
  }
  json installed_rows = json::array();
  for (const auto& plugin : installed) {
    json row = installed_json(plugin);
    // False for a plug-in whose id the catalogue lacks, as can happen with one added from a
    // folder.
    row["catalogued"] = catalogue->get(plugin.id) != nullptr;
    // libraries_text gives text with keys in record order. Parsing it into a plain json sorts
    // them, which keeps the byte order promised for every object in this answer.
    row["libraries"] = json::parse(libraries_text(libraries_in(places.data, places.launcher).of(plugin.id)));
    installed_rows.push_back(std::move(row));
  }
  return answer(json{{"catalogue", std::move(catalogue_rows)}, {"installed", std::move(installed_rows)}});
}

Answer plugin_install_in(const PluginPlaces& places, const std::string& id) {
  auto catalogue = Catalogue::load(places.catalogue);
  if (!catalogue) return catalogue.error();
  const auto* found = catalogue->get(id);
  if (!found) return fail(fmt::format("{} is not in the catalogue", id));
  const reg::Entry entry = *found;
  Registry registry = registry_in(places.data);

  // An entry whose source carries no manifest counts as having no Python packages and takes the
  // first route.
  const bool python = entry.source.manifest && entry.source.manifest->python;
  if (!python) {
    if (auto installed = registry.install_entry(entry, places.resource_plugins); !installed) return installed.error();
    // This has to follow install_entry, since build_lean finds the plug-in through the registry. A
    // failure from here on does not undo the installation, and all_built's message says so.
    auto built = build_lean(registry, libraries_in(places.data, places.launcher), id, places.pack);
    if (!built) return built.error();
    if (auto all = all_built(entry.name, *built); !all) return all.error();
    return answer_null();
  }

  // Asked before any folder is made, so a missing or mismatched runtime ends the command with
  // nothing written. Wheels the runtime already holds are not in the list.
  auto wheels = wheels_needed(places.runtime, entry.source.manifest->python->packages);
  if (!wheels) return wheels.error();
  // Wheels are fetched beside the plug-ins (one file system, so they move
  // into the staged folder by rename) into a folder of this install's own.
  std::error_code error;
  // On a first install the plug-ins folder may not exist yet, and the private folder is made
  // inside it. A folder that is already there is not an error.
  fs::create_directories(registry.folder(), error);
  if (error) return fail(error.message());
  auto fetched = quorvane_base::make_private_dir(registry.folder(), ".wheels-");
  if (!fetched) return fetched.error();
  // Deletes the wheel folder on every return below, after success as well as failure. Errors are
  // ignored because a destructor has no way to report them, and they must not replace the
  // command's own answer.
  struct Removal {
    fs::path folder;
    ~Removal() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } removal{*fetched};
  // All the fetching is done before install_entry, so a failed download returns without the
  // registry having been asked to install anything.
  if (auto got = reg::fetch_wheels(*wheels, places.cdn, *fetched); !got) return got.error();
  // The callback moves the fetched wheels into the staging folder it is given. It captures locals
  // by reference, so it must not be kept beyond this call.
  auto installed = registry.install_entry(entry, places.resource_plugins, [&](const fs::path& staging) {
    return reg::place_wheels(*wheels, *fetched, staging);
  });
  if (!installed) return installed.error();
  return answer_null();
}

Answer plugin_uninstall_in(const PluginPlaces& places, const std::string& id) {
  // Its libraries go first: when they cannot, the plug-in stays registered.
  if (auto removed = libraries_in(places.data, places.launcher).remove(id); !removed) return removed.error();
  if (auto removed = registry_in(places.data).uninstall(id); !removed) return removed.error();
  return answer_null();
}

Answer plugin_set_enabled_in(const PluginPlaces& places, const std::string& id, bool enabled) {
  if (auto set = registry_in(places.data).set_enabled(id, enabled); !set) return set.error();
  return answer_null();
}

// The empty string is a signal as well as a text: plugin_add_folder asks no question when it gets
// one. Both copyleft classes share one wording.
std::string licence_notice(const std::string& name, const std::string& licence) {
  using quorvane_plugins::LicenceClass;
  switch (quorvane_plugins::licence_class(licence)) {
    case LicenceClass::permissive:
      return {};
    case LicenceClass::weak_copyleft:
    case LicenceClass::copyleft:
      return fmt::format(
          "{} is licensed {}, a copyleft licence. The app runs it as a separate process and never links it; you "
          "may use it, and its licence applies to it. Install it?",
          name, licence);
    case LicenceClass::non_commercial:
      return fmt::format("{} is licensed {}, which is not free for commercial use. Install it for your own use?",
                         name, licence);
    // Catches every class not named above, so a licence that cannot be classified still leads to a
    // question and never to a silent install.
    default:
      return fmt::format("{} is licensed \"{}\", a licence the app does not know. Its terms are its author's. "
                         "Install it?",
                         name, licence);
  }
}

// The steps run as nested callbacks, possibly after this function has returned. Strings, places
// and functions are therefore captured by value; dialogs is captured by reference and must outlive
// the picker and the message box.
void plugin_add_folder(Dialogs& dialogs, const std::string& window, const std::string& app_name,
                       PluginPlaces places, Blocking blocking, std::function<void(Answer)> reply) {
  dialogs.pick_folder(
      window, "Choose a plugin's folder (it holds quorvane-plugin.json)",
      [&dialogs, window, app_name, places = std::move(places), blocking, reply](PickedFile picked) {
        // There are two layers to open: the outer one holds an error, the inner one is empty when
        // the user cancelled. Only after both checks may the path be read with **picked.
        if (!picked) return reply(picked.error());
        if (!*picked) return reply(answer_null());
        const fs::path folder = **picked;
        // Read ahead of the install because the notice needs the name and licence, and so that a
        // folder without a readable manifest is refused before any question is put.
        auto manifest = Manifest::load(folder);
        if (!manifest) return reply(manifest.error());
        // Holds its own copies, since it may run on another thread once the dialog callback is
        // over. The answer is built from what install_folder returned, not from the manifest read
        // for the notice.
        auto install = [folder, places, reply] {
          Registry registry = registry_in(places.data);
          auto installed = registry.install_folder(folder);
          if (!installed) return reply(installed.error());
          auto built = build_lean(registry, libraries_in(places.data, places.launcher), installed->id, places.pack);
          if (!built) return reply(built.error());
          if (auto all = all_built(installed->name, *built); !all) return reply(all.error());
          reply(answer(json{{"class", class_text(installed->licence)},
                            {"id", installed->id},
                            {"name", installed->name}}));
        };
        const std::string notice = licence_notice(manifest->name, manifest->licence);
        if (notice.empty()) return blocking(install);
        quorvane_shell::MessageBox box;
        box.title = app_name;
        box.message = notice;
        box.kind = quorvane_shell::MessageBox::Kind::Warning;
        box.buttons = {"Install", "Cancel"};
        // The install is handed to blocking only after acceptance. Declining answers null, just as
        // cancelling the picker does, so the page cannot tell the two apart.
        dialogs.message(window, box, [blocking, install, reply](bool accepted) {
          if (!accepted) return reply(answer_null());
          blocking(install);
        });
      });
}

}  // namespace quorvane_lib::plugins

namespace quorvane_lib::plugins {

Answer plugins_list(App& app) {
  auto places = program_places(app);
  if (!places) return places.error();
  return plugins_list_in(*places);
}

Answer plugin_install(App& app, const std::string& id) {
  auto places = program_places(app);
  if (!places) return places.error();
  return plugin_install_in(*places, id);
}

Answer plugin_uninstall(App& app, const std::string& id) {
  auto places = program_places(app);
  if (!places) return places.error();
  return plugin_uninstall_in(*places, id);
}

Answer plugin_set_enabled(App& app, const std::string& id, bool enabled) {
  auto places = program_places(app);
  if (!places) return places.error();
  return plugin_set_enabled_in(*places, id, enabled);
}

// Places are resolved before the picker opens, so a missing data folder is reported at once. The
// callbacks capture the app pointer and the reply, not the call, which is only a reference here;
// the app must outlive the posted work.
void plugin_add_folder_call(Call& call, Reply reply) {
  App* app = call.app;
  auto places = program_places(*app);
  if (!places) return reply(places.error());
  plugin_add_folder(
      *app->dialogs, call.window, app->info.name, std::move(*places),
      [app](std::function<void()> work) { app->runtime.post_blocking(std::move(work)); },
      [reply](Answer answered) { reply(std::move(answered)); });
}

}  // namespace quorvane_lib::plugins
