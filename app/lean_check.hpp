#pragma once
// Checking a Lean block: the body of the command `lean_check` and the JSON
// form of its answer. Where the project's Lean is comes from app/lean_setup.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/lean_setup.hpp"
#include "app/states.hpp"
#include "base/result.hpp"
#include "lean/check_report.hpp"
#include "lean/setup.hpp"

namespace quorvane_lib {

// {verdict, diagnostics [{line, endLine, severity, message}], steps
// [{line, goals}], toolchain, millis}, members in that order.
nlohmann::ordered_json check_report_json(const quorvane_lean::server::CheckReport& report);

// The body of `lean_check`: places the project, takes its server from the
// registry (starting it when needed) and checks the code. Blocks: it runs on
// the blocking pool.
Answer lean_check(const std::string& project, const std::string& code, LeanServers& servers);

}  // namespace quorvane_lib
