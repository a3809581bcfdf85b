#pragma once
// The plug-ins' Lean libraries for the commands: the project in the data
// folder's "lean-libraries", an installed plug-in's libraries added again and
// built (`build_lean`, and the command `plugin_lean_build`), and the folders
// of built libraries of switched-on plug-ins for the untrusted Lean check.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/result.hpp"
#include "plugins/libraries.hpp"
#include "plugins/registry.hpp"

namespace quorvane_lib::plugins {

using quorvane_plugins::libraries::Libraries;
using quorvane_plugins::libraries::Library;

// The lesson pack's Lake project folder, or why there is none.
using PackFinder = std::function<quorvane_base::Result<std::filesystem::path>()>;

// "lean-libraries" in the data folder, built through `launcher`.
Libraries libraries_in(const std::filesystem::path& data_folder, const std::filesystem::path& launcher);
// The pack "packs/college-demos" as the Lean set-up places it.
quorvane_base::Result<std::filesystem::path> college_pack();

// Every Lean library of the installed plug-in `id` added again, then built;
// an empty list, touching nothing, when its manifest lists none.
quorvane_base::Result<std::vector<Library>> build_lean(const quorvane_plugins::registry::Registry& registry,
                                                       const Libraries& libraries, const std::string& id,
                                                       const PackFinder& pack);
// The first library that did not build, as the install commands report it:
// "{name} is installed, but its Lean library {package} did not build: {why}".
quorvane_base::Result<void> all_built(const std::string& name, const std::vector<Library>& built);

// The records as the page reads them: a compact array, keys in record order.
std::string libraries_text(const std::vector<Library>& libraries);

// The command's body over given folders, and over the program's.
Answer plugin_lean_build_in(const std::filesystem::path& data_folder, const std::filesystem::path& launcher,
                            const std::string& id, const PackFinder& pack);
Answer plugin_lean_build(const std::string& id);

// The compiled-module folders of built libraries of installed, switched-on
// plug-ins; empty when anything cannot be resolved.
std::vector<std::filesystem::path> lean_path();

}  // namespace quorvane_lib::plugins
