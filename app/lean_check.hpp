#pragma once
// Checking a Lean block: where the project's Lean is (the application's own
// installation in its data folder), the body of the command `lean_check`, and
// the JSON form of its answer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "base/result.hpp"
#include "lean/check_report.hpp"
#include "lean/setup.hpp"

namespace quorvane_lib {

namespace lean_setup {

// The application's data folder: the one recorded at start, else resolved now.
quorvane_base::Result<std::filesystem::path> app_data();

// The application's side of a project's placement.
struct Layout {
  std::string pack;  // the project path's last component; "pack" when it has no plain one
  std::filesystem::path data;
  std::optional<std::filesystem::path> workspace;  // always absent here
  std::optional<std::filesystem::path> elan_home;
  std::optional<std::filesystem::path> reader;  // always absent here
};

// The layout of a project as the page names it ("packs/college-demo").
quorvane_base::Result<Layout> layout(std::string_view project);

// Where the project's Lean is, or the text that says what is missing.
quorvane_base::Result<quorvane_lean::setup::Place> place(std::string_view project);

}  // namespace lean_setup

// {verdict, diagnostics [{line, endLine, severity, message}], steps
// [{line, goals}], toolchain, millis}, members in that order.
nlohmann::ordered_json check_report_json(const quorvane_lean::server::CheckReport& report);

// The body of `lean_check`: places the project, takes its server from the
// registry (starting it when needed) and checks the code. Blocks: it runs on
// the blocking pool.
Answer lean_check(const std::string& project, const std::string& code, LeanServers& servers);

}  // namespace quorvane_lib
