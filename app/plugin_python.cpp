/*
 * Answers what Python an installed plug-in needs and sets up its environment. Each command takes
 * the data folder from the registry and calls a body that finds the plug-in's folder and manifest,
 * then passes both to the Python functions. Those bodies take the options as a parameter, so they
 * can run over another folder or launcher.
 */
#include "app/plugin_python.hpp"

#include <fmt/format.h>

#include "app/lean_untrusted.hpp"
#include "app/plugin_answers.hpp"
#include "app/plugin_folders.hpp"

namespace quorvane_lib::plugins {

namespace py = quorvane_plugins::registry;

Answer plugin_python_in(const std::filesystem::path& data_folder, const std::string& id,
                        const py::PythonOptions& options) {
  auto found = installed(registry_in(data_folder), id);
  if (!found.ok()) return found.error();
  return answer(python_status_json(py::python_status(found->first, found->second, options)));
}

Answer plugin_python_setup_in(const std::filesystem::path& data_folder, const std::string& id,
                              const py::PythonOptions& options) {
  auto found = installed(registry_in(data_folder), id);
  if (!found.ok()) return found.error();
  // Looked for only once the plug-in is known to be installed, so an unknown id is reported as
  // such even on a computer without Python.
  auto python = py::find_python(options);
  if (!python) {
    return quorvane_base::fail(fmt::format(
        "no Python 3.10 or later found: install one ({} or Homebrew), then try again", py::PYTHON_SITE));
  }
  auto report = py::python_setup(found->first, found->second, python->path, options);
  if (!report.ok()) return report.error();
  // Wrapping the report in a json value makes the answer a quoted, escaped JSON string, not raw
  // text.
  return answer(nlohmann::json(*report));
}

namespace {

// The plug-in's own Python runs in the sandbox, through the launcher beside
// the program.
py::PythonOptions program_options() {
  py::PythonOptions options;
  options.launcher = sandbox_launcher();
  return options;
}

}  // namespace

Answer plugin_python(const std::string& id) {
  auto reg = registry();
  if (!reg.ok()) return reg.error();
  // The body expects the data folder, which is the parent of the registry's "plugins".
  return plugin_python_in(reg->folder().parent_path(), id, program_options());
}

Answer plugin_python_setup(const std::string& id) {
  auto reg = registry();
  if (!reg.ok()) return reg.error();
  return plugin_python_setup_in(reg->folder().parent_path(), id, program_options());
}

}  // namespace quorvane_lib::plugins
