/*
 * Turns a Lean text into the steps document: a failed placement returns its own error before
 * anything runs, a failed run returns its text, and other outcomes reach the writer.
 */
#include "app/lean_steps.hpp"

#include <variant>

#include "app/lean_setup.hpp"
#include "lean/steps.hpp"

namespace quorvane_lib {

namespace steps = quorvane_lean::steps;

Answer lean_steps(const std::string& project, const std::string& code) {
  auto placed = lean_setup::place(project);
  if (!placed) return placed.error();
  auto outcome = steps::steps(placed->workspace, placed->lake, placed->reader, code);
  if (auto* failure = std::get_if<steps::StepsError>(&outcome)) return quorvane_base::fail(failure->text());
  return steps::write_steps(std::get<steps::Steps>(outcome));
}

}  // namespace quorvane_lib
