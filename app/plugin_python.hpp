#pragma once
// The bodies of `plugin_python` and `plugin_python_setup`: what an installed
// tool plug-in needs of Python, and making its environment. Both block on
// child processes: they run on the blocking pool.

#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"
#include "plugins/python_env.hpp"

namespace quorvane_lib::plugins {

// The status of the plug-in `id` of the registry in `data_folder`.
Answer plugin_python_in(const std::filesystem::path& data_folder, const std::string& id,
                        const quorvane_plugins::registry::PythonOptions& options);
// Its environment made and its requirements installed; the report as a string.
Answer plugin_python_setup_in(const std::filesystem::path& data_folder, const std::string& id,
                              const quorvane_plugins::registry::PythonOptions& options);

// The same for the program's data folder and environment.
Answer plugin_python(const std::string& id);
Answer plugin_python_setup(const std::string& id);

}  // namespace quorvane_lib::plugins
