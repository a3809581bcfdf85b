#pragma once
// Where the plug-ins live, for every plug-in command: the registry in the
// data folder's "plugins", the catalogue shipped in the resource folder's
// "plugins", and one installed plug-in's folder and manifest. Nothing is
// kept between calls: each call resolves its folder afresh.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "plugins/catalogue.hpp"
#include "plugins/manifest.hpp"
#include "plugins/registry.hpp"
#include "plugins/wheels.hpp"

namespace quorvane_lib::plugins {

using quorvane_plugins::Manifest;
using quorvane_plugins::registry::Catalogue;
using quorvane_plugins::registry::Registry;
using quorvane_plugins::registry::Wheel;

// The registry rooted at "plugins" in the data folder, or the resolver's
// error text. The folder is not created.
quorvane_base::Result<Registry> registry();
// The registry of a given data folder.
Registry registry_in(const std::filesystem::path& data_folder);

// "plugins/catalogue.json" in the resource folder, read; the bare
// "catalogue.json" in the working folder when no resource folder was recorded.
quorvane_base::Result<Catalogue> catalogue();
// The resource folder's "plugins", where bundled plug-ins lie.
std::filesystem::path resource_plugins();

// The folder and manifest of an installed plug-in; "{id} is not installed"
// when the registry has none, else the manifest reader's message.
quorvane_base::Result<std::pair<std::filesystem::path, Manifest>> installed(const Registry& registry,
                                                                          std::string_view id);

// The wheels `names` need that the runtime folder does not hold yet.
quorvane_base::Result<std::vector<Wheel>> wheels_needed(const std::filesystem::path& runtime,
                                                        const std::vector<std::string>& names);

}  // namespace quorvane_lib::plugins
