#include "plugins/tool_start.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "lean/sandbox.hpp"

namespace quorvane_plugins::tools {

namespace fs = std::filesystem;
using quorvane_base::fail;

quorvane_base::Result<ToolPlugin> start(const registry::Registry& registry, std::string_view id,
                                        const StartOptions& options) {
  const auto folder = registry.dir_of(id);
  if (!folder) return fail(fmt::format("{} is not installed", id));
  auto manifest = Manifest::load(*folder);
  if (!manifest) return manifest.error();
  const auto disabled = registry::read_state(registry.folder()).disabled;
  if (std::find(disabled.begin(), disabled.end(), id) != disabled.end()) {
    return fail(fmt::format("{} is switched off", id));
  }
  const fs::path interpreter = registry::venv_python(*folder);
  std::error_code error;
  if (!fs::is_regular_file(interpreter, error)) {
    return fail("its Python is not set up yet: choose Set up Python on its card");
  }

  ToolOptions tool;
  tool.sandboxed = true;
  tool.launcher = options.launcher;
  tool.environment = options.environment;
  tool.timeout = options.timeout;
  tool.total_timeout = options.total_timeout;
  tool.commands.emplace("python3", interpreter);
  const fs::path venv = interpreter.parent_path().parent_path();
  tool.read_paths.push_back(venv);
  // Runnable: the environment's programs and the interpreter itself, with
  // its standard library; never the interpreter's whole home, which on
  // Debian is /usr.
  tool.run_paths.push_back(venv / "bin");
  const fs::path real = quorvane_lean::sandbox::canonical_or_same(interpreter);
  tool.run_paths.push_back(real);
  if (const auto home = registry::interpreter_home(interpreter, options.python)) {
    tool.read_paths.push_back(*home);
    const fs::path library = *home / "lib" / real.filename();
    if (fs::is_directory(library, error)) tool.run_paths.push_back(library);
  }
  return ToolPlugin::start(*folder, *manifest, tool);
}

}  // namespace quorvane_plugins::tools
