/*
 * Places the project's Lean, gathers the plug-ins' library folders and passes both, with the text
 * and the launcher's path, to the sandboxed run, whose outcome becomes an error or a JSON
 * document.
 */
#include "app/lean_untrusted.hpp"

#include <variant>
#include <vector>

#include "app/lean_setup.hpp"
#include "app/plugin_libraries.hpp"
#include "base/paths.hpp"
#include "lean/untrusted.hpp"

namespace quorvane_lib {

namespace steps = quorvane_lean::steps;

std::filesystem::path sandbox_launcher() {
  auto folder = quorvane_base::executable_dir();
  return (folder ? *folder : std::filesystem::path()) / "quorvane-sandbox";
}

Answer lean_check_untrusted(const std::string& project, const std::string& code, const std::filesystem::path& launcher) {
  auto placed = lean_setup::place(project);
  if (!placed) return placed.error();
  // The built Lean libraries of switched-on plug-ins join the search path.
  const std::vector<std::filesystem::path> plugin_libraries = plugins::lean_path();
  auto outcome = quorvane_lean::sandbox::untrusted_steps_with(placed->workspace, placed->lake, placed->reader, code,
                                                               plugin_libraries, {launcher});
  // The pointer is null unless the outcome holds an error, so text() is called only on a failed
  // run and other outcomes go on to the writer.
  if (auto* failure = std::get_if<steps::StepsError>(&outcome)) return quorvane_base::fail(failure->text());
  return steps::write_steps(std::get<steps::Steps>(outcome));
}

}  // namespace quorvane_lib
