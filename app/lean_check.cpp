/*
 * Runs one Lean check for a project and writes its report as the command's JSON answer. Placing
 * the project, getting its server and checking the code can each fail, and the first failure ends
 * the call as its answer.
 */
#include "app/lean_check.hpp"

#include "lean/server.hpp"

namespace quorvane_lib {

using nlohmann::ordered_json;
namespace server = quorvane_lean::server;

// The order of assignment is the order of the members in the text. The lists start as explicit
// arrays, so an empty one is written as [] and not as null.
ordered_json check_report_json(const server::CheckReport& report) {
  ordered_json diagnostics = ordered_json::array();
  for (const auto& d : report.diagnostics) {
    ordered_json entry;
    entry["line"] = d.line;
    entry["endLine"] = d.end_line;
    entry["severity"] = server::severity_text(d.severity);
    entry["message"] = d.message;
    diagnostics.push_back(std::move(entry));
  }
  ordered_json steps = ordered_json::array();
  for (const auto& step : report.steps) {
    ordered_json entry;
    entry["line"] = step.line;
    entry["goals"] = step.goals;
    steps.push_back(std::move(entry));
  }
  ordered_json answer;
  answer["verdict"] = server::verdict_text(report.verdict);
  answer["diagnostics"] = std::move(diagnostics);
  answer["steps"] = std::move(steps);
  answer["toolchain"] = report.toolchain;
  answer["millis"] = report.millis;
  return answer;
}

Answer lean_check(const std::string& project, const std::string& code, LeanServers& servers) {
  auto placed = lean_setup::place(project);
  if (!placed) return placed.error();
  // Held to the end of the check: a server replaced meanwhile stops only
  // after this check has let go of it.
  auto held = servers.get(*placed);
  if (!held) return held.error();
  auto report = (*held)->check(code);
  // Fails only when there is no report: one with a bad verdict is still a successful answer.
  if (!report) return quorvane_base::fail(report.error().text());
  return answer(check_report_json(*report));
}

}  // namespace quorvane_lib
