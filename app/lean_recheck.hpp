#pragma once
// The kernel re-check for the page: the body of `lean_recheck` and the JSON
// form of its report.

#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "lean/recheck.hpp"

namespace quorvane_lib {

// {ok, module, declarations, checker, exportMillis, checkMillis, report}.
nlohmann::ordered_json recheck_report_json(const quorvane_lean::recheck::RecheckReport& report);

// Places the project, takes its server (starting it when needed) and
// re-checks the declaration. Blocks: it runs on the blocking pool.
Answer lean_recheck(const std::string& project, const std::string& module, const std::string& decl,
                    LeanServers& servers);

}  // namespace quorvane_lib
