#pragma once
// An installed plug-in's tool started the program's way: sandboxed, with its
// Python environment's interpreter standing for "python3", and refused while
// the plug-in is switched off.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/environment.hpp"
#include "base/result.hpp"
#include "plugins/python_env.hpp"
#include "plugins/registry.hpp"
#include "plugins/tool_plugin.hpp"

namespace quorvane_plugins::tools {

inline constexpr std::chrono::milliseconds INSTALLED_TIMEOUT{std::chrono::seconds(120)};

struct StartOptions {
  // The sandbox's launcher, "quorvane-sandbox".
  std::filesystem::path launcher;
  quorvane_base::Environment environment = quorvane_base::process_environment();
  std::chrono::milliseconds timeout = INSTALLED_TIMEOUT;
  std::optional<std::chrono::milliseconds> total_timeout;
  // For asking the interpreter where its home is.
  registry::PythonOptions python;
};

// "{id} is not installed", the manifest's loading error, "{id} is switched
// off", "its Python is not set up yet: choose Set up Python on its card", or
// the started tool.
quorvane_base::Result<ToolPlugin> start(const registry::Registry& registry, std::string_view id,
                                        const StartOptions& options);

}  // namespace quorvane_plugins::tools
