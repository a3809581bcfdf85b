#include "app/lean_check.hpp"

#include "base/paths.hpp"
#include "lean/server.hpp"
#include "lean/text.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lib {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
namespace server = quorvane_lean::server;

namespace lean_setup {

quorvane_base::Result<fs::path> app_data() {
  if (auto recorded = quorvane_base::data_dir_cell()) return *recorded;
  return quorvane_base::resolve_data_dir();
}

quorvane_base::Result<Layout> layout(std::string_view project) {
  fs::path path{std::string(project)};
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  std::string pack = path.filename().string();
  // "." and ".." name no pack, and a name must stay one folder inside
  // "lean/packs".
  if (!quorvane_lean::setup::is_plain_pack_name(pack) || !quorvane_lean::text::is_valid_utf8(pack)) pack = "pack";
  auto data = app_data();
  if (!data) return data.error();
  return Layout{std::move(pack), std::move(*data), std::nullopt, quorvane_lean::toolchain::elan_home(),
                std::nullopt};
}

quorvane_base::Result<quorvane_lean::setup::Place> place(std::string_view project) {
  auto laid = layout(project);
  if (!laid) return laid.error();
  // Only a layout that names its own workspace would use the user's `lake`;
  // this application always places its own installation.
  std::optional<fs::path> lake;
  if (laid->workspace) lake = quorvane_lean::toolchain::detect().lake;
  return quorvane_lean::setup::place(laid->pack, laid->workspace, laid->data, laid->elan_home, laid->reader, lake);
}

}  // namespace lean_setup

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
  if (!report) return quorvane_base::fail(report.error().text());
  return answer(check_report_json(*report));
}

}  // namespace quorvane_lib
