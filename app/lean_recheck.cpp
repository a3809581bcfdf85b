/*
 * Has one declaration of a module re-checked through the project's Lean server and writes the
 * result as the command's JSON answer.
 */
#include "app/lean_recheck.hpp"

#include <variant>

#include "app/lean_setup.hpp"
#include "lean/server.hpp"

namespace quorvane_lib {

namespace recheck = quorvane_lean::recheck;

nlohmann::ordered_json recheck_report_json(const recheck::RecheckReport& report) {
  nlohmann::ordered_json answer;
  answer["ok"] = report.ok;
  answer["module"] = report.module;
  answer["declarations"] = report.declarations;
  answer["checker"] = report.checker;
  answer["exportMillis"] = report.export_millis;
  answer["checkMillis"] = report.check_millis;
  answer["report"] = report.report;
  return answer;
}

Answer lean_recheck(const std::string& project, const std::string& module, const std::string& decl,
                    LeanServers& servers) {
  auto placed = lean_setup::place(project);
  if (!placed) return placed.error();
  auto held = servers.get(*placed);
  if (!held) return held.error();
  // `held` shares the server until the re-check is over, so a replacement in the registry does not
  // stop it midway.
  auto outcome = recheck::recheck(**held, placed->lake, module, decl);
  // Only a re-check that yields no report is an error; a report whose `ok` is false is still a
  // successful answer.
  if (auto* failure = std::get_if<recheck::RecheckError>(&outcome)) return quorvane_base::fail(failure->text());
  return answer(recheck_report_json(std::get<recheck::RecheckReport>(outcome)));
}

}  // namespace quorvane_lib
