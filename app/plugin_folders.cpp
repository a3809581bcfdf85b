/*
 * Finds the plug-in folders and reads what lies in them for the other commands. The data folder
 * leads to the registry, the registry to an installed plug-in's folder, and that folder to its
 * manifest; the resource folder leads to the catalogue and the bundled plug-ins. Separately, it
 * works out which Python wheels the page's runtime still lacks, after checking that the runtime is
 * the expected one. Failures are handed back as results for the caller to pass on.
 */
#include "app/plugin_folders.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json.hpp"
#include "base/paths.hpp"

namespace quorvane_lib::plugins {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

// Compared for equality with the version in the runtime's lock file, so "0.27.3" is refused just
// as an older one is.
constexpr std::string_view RUNTIME_VERSION = "0.27.2";

// The data folder recorded at start, else resolved from the environment now.
Result<fs::path> data_folder() {
  if (auto recorded = quorvane_base::data_dir_cell()) return *recorded;
  return quorvane_base::resolve_data_dir();
}

// The resource folder's "plugins"; relative when none was recorded.
fs::path resource_plugins_folder() {
  return quorvane_base::resource_dir_cell().value_or(fs::path()) / "plugins";
}

}  // namespace

Registry registry_in(const fs::path& data) { return Registry(data / "plugins"); }

Result<Registry> registry() {
  auto data = data_folder();
  if (!data.ok()) return data.error();
  return registry_in(*data);
}

fs::path resource_plugins() { return resource_plugins_folder(); }

Result<Catalogue> catalogue() {
  const auto resources = quorvane_base::resource_dir_cell();
  return Catalogue::load(resources ? *resources / "plugins" / "catalogue.json" : fs::path("catalogue.json"));
}

Result<std::pair<fs::path, Manifest>> installed(const Registry& registry, std::string_view id) {
  auto dir = registry.dir_of(id);
  if (!dir) return fail(fmt::format("{} is not installed", id));
  auto manifest = Manifest::load(*dir);
  if (!manifest.ok()) return manifest.error();
  return std::make_pair(std::move(*dir), std::move(*manifest));
}

Result<std::vector<Wheel>> wheels_needed(const fs::path& runtime, const std::vector<std::string>& names) {
  std::ifstream in(runtime / "pyodide-lock.json", std::ios::binary);
  // A lock file that cannot be opened is taken to mean that the runtime was never downloaded,
  // hence the advice in the message.
  if (!in) return fail("Python's runtime is not downloaded yet: open Set up to get it");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto lock = quorvane_base::parse_json(text);
  if (!lock.ok()) return lock.error();
  // The tests run from left to right and each guards the next: "info" must exist and be an object
  // before "version" is looked up in it. A lock file of another shape thus ends in the version
  // message below.
  const auto info = lock->find("info");
  const bool version_ok = info != lock->end() && info->is_object() && info->contains("version") &&
                          (*info)["version"] == RUNTIME_VERSION;
  if (!version_ok) return fail(fmt::format("the Python runtime is not Pyodide {}", RUNTIME_VERSION));
  // Wheels that came with the runtime are never fetched again.
  return quorvane_plugins::registry::wheels_for(*lock, names, [&](const std::string& file) {
    // With an error code the test does not throw; a file that cannot be examined counts as absent
    // and is listed for fetching.
    std::error_code error;
    return fs::is_regular_file(runtime / file, error);
  });
}

}  // namespace quorvane_lib::plugins
