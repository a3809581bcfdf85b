/*
 * Adds, builds and reports the Lean libraries that installed plug-ins bring. build_lean is the
 * centre: it reads the plug-in's manifest through the registry, asks the pack finder for the Lake
 * project, adds each library and then builds them. Its records go either to all_built, which turns
 * a failed one into an error, or to libraries_text for the page. lean_path reads the same project
 * later, limited to plug-ins that are switched on.
 */
#include "app/plugin_libraries.hpp"

#include <fmt/format.h>

#include "app/lean_setup.hpp"
#include "app/lean_untrusted.hpp"
#include "app/plugin_folders.hpp"

namespace quorvane_lib::plugins {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

Libraries libraries_in(const fs::path& data_folder, const fs::path& launcher) {
  quorvane_plugins::libraries::RunOptions options;
  options.launcher = launcher;
  return Libraries(data_folder / "lean-libraries", options);
}

Result<fs::path> college_pack() {
  auto placed = lean_setup::place("packs/college-demos");
  if (!placed) return placed.error();
  return placed->workspace;
}

Result<std::vector<Library>> build_lean(const Registry& registry, const Libraries& libraries, const std::string& id,
                                        const PackFinder& pack) {
  auto found = installed(registry, id);
  if (!found) return found.error();
  const auto& [folder, manifest] = *found;
  // Checked before the pack is asked for, so a plug-in without Lean libraries installs even where
  // no lesson pack can be placed.
  if (manifest.lean.empty()) return std::vector<Library>{};
  // Calling an empty std::function would throw, so a missing finder becomes an ordinary error.
  if (!pack) return fail("the lesson pack's Lean is not placed");
  auto project = pack();
  if (!project) return project.error();
  // A non-empty path decides for the folder form, even if git is set too. The first library that
  // cannot be added ends the loop, and nothing is built.
  for (const auto& lib : manifest.lean) {
    // The manifest's paths were checked to be relative and inside the plug-in.
    auto added = lib.path.empty() ? libraries.add_git(id, lib.git, lib.rev, lib.modules, *project)
                                  : libraries.add_folder(id, folder / lib.path, lib.modules, *project);
    if (!added) return added.error();
  }
  // A successful result does not mean that each library compiled: a record can still have built
  // false, which is why the install commands pass the list to all_built.
  return libraries.build(id, *project);
}

Result<void> all_built(const std::string& name, const std::vector<Library>& built) {
  for (const auto& library : built) {
    if (!library.built) {
      return fail(fmt::format("{} is installed, but its Lean library {} did not build: {}", name, library.package,
                              library.error.value_or("no reason given")));
    }
  }
  return {};
}

std::string libraries_text(const std::vector<Library>& libraries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& library : libraries) list.push_back(quorvane_plugins::libraries::to_ordered_json(library));
  // The -1 keeps the text on one line. The replace handler puts U+FFFD for bytes that are not
  // UTF-8, where the default would throw.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Answer plugin_lean_build_in(const fs::path& data_folder, const fs::path& launcher, const std::string& id,
                            const PackFinder& pack) {
  auto built = build_lean(registry_in(data_folder), libraries_in(data_folder, launcher), id, pack);
  if (!built) return built.error();
  return libraries_text(*built);
}

Answer plugin_lean_build(const std::string& id) {
  auto reg = registry();
  if (!reg) return reg.error();
  // The registry lies in "plugins" under the data folder, so its parent is the data folder:
  // "/d/plugins" gives "/d".
  return plugin_lean_build_in(reg->folder().parent_path(), sandbox_launcher(), id, college_pack);
}

std::vector<fs::path> lean_path() {
  auto reg = registry();
  if (!reg) return {};
  std::vector<std::string> on;
  // The switched-on ids are collected first, then used as a filter. Libraries of a plug-in that is
  // switched off or no longer registered are left out.
  for (const auto& plugin : reg->installed()) {
    if (plugin.enabled) on.push_back(plugin.id);
  }
  return libraries_in(reg->folder().parent_path(), sandbox_launcher()).lean_path([&](std::string_view id) {
    return std::find(on.begin(), on.end(), id) != on.end();
  });
}

}  // namespace quorvane_lib::plugins
