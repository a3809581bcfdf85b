#pragma once
// The bodies of `plugin_tools` and `plugin_call`: each starts the plug-in's
// tool in its sandbox, asks it one thing and stops it. They block on the
// tool: they run on the blocking pool.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "plugins/tool_start.hpp"

namespace quorvane_lib::plugins {

// The tools of the plug-in `id` of the registry in `data_folder`, as it lists them.
Answer plugin_tools_in(const std::filesystem::path& data_folder, const std::string& id,
                       const quorvane_plugins::tools::StartOptions& options);
// The result of calling its tool `tool` with `arguments`, unchanged.
Answer plugin_call_in(const std::filesystem::path& data_folder, const std::string& id, const std::string& tool,
                      const nlohmann::json& arguments, const quorvane_plugins::tools::StartOptions& options);

// The same for the program's data folder, its environment and its launcher.
Answer plugin_tools(const std::string& id);
Answer plugin_call(const std::string& id, const std::string& tool, const nlohmann::json& arguments);

}  // namespace quorvane_lib::plugins
