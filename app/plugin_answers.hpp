#pragma once
// The page's forms of the plug-in records: built JSON values, so their keys
// come out in ascending byte order. One writer per record; records that nest
// reuse the writer of the record inside them.

#include <nlohmann/json.hpp>

#include "plugins/catalogue.hpp"
#include "plugins/licence.hpp"
#include "plugins/manifest.hpp"
#include "plugins/python_env.hpp"
#include "plugins/registry.hpp"

namespace quorvane_lib::plugins {

nlohmann::json licence_json(quorvane_plugins::LicenceClass licence);
nlohmann::json permissions_json(const quorvane_plugins::Permissions& permissions);
nlohmann::json tools_json(const quorvane_plugins::ToolsSpec& tools);
nlohmann::json lean_lib_json(const quorvane_plugins::LeanLib& lib);
nlohmann::json view_json(const quorvane_plugins::View& view);
nlohmann::json dependency_json(const quorvane_plugins::Dependency& dependency);
nlohmann::json python_libs_json(const quorvane_plugins::PythonLibs& python);
nlohmann::json manifest_json(const quorvane_plugins::Manifest& manifest);
// Every member of the entry always; inside "source" only those present,
// "modules" only when not empty.
nlohmann::json source_json(const quorvane_plugins::registry::Source& source);
nlohmann::json entry_json(const quorvane_plugins::registry::Entry& entry);
// {class, enabled, error, id, manifest}, with null for what is absent.
nlohmann::json installed_json(const quorvane_plugins::registry::InstalledPlugin& plugin);
// The typed answer of `plugin_python`: {needed, requires, made, missing, base}.
nlohmann::ordered_json python_status_json(const quorvane_plugins::registry::PythonStatus& status);

}  // namespace quorvane_lib::plugins
