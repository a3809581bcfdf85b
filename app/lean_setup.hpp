#pragma once
// The program's own Lean: where a project's Lean is (the application's
// installation in its data folder), the pack's Lake projects among the
// resources, and the five set-up commands. A set-up runs on one thread named
// "lean-setup" at a time; its progress goes to the window that started or
// last watched it, and the last event is kept for a dialog opened later.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "base/result.hpp"
#include "lean/install_run.hpp"
#include "lean/setup.hpp"
#include "lean/setup_status.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lib::lean_setup {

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

using PackSources = quorvane_lean::setup::PackSources;
// "{resources}/packs/{pack}" and "{resources}/lean/Quorvane", when both hold a
// "lean-toolchain".
quorvane_base::Result<PackSources> pack_project(std::string_view project);

// The JSON forms of the set-up's records: events are built values (members
// sorted), answers typed (members in declared order).
nlohmann::json progress_event(const quorvane_lean::install::SetupProgress& report);
nlohmann::json end_event(const quorvane_lean::install::SetupResult& result);
quorvane_base::Result<nlohmann::ordered_json> status_json(const quorvane_lean::setup::SetupStatus& status);
quorvane_base::Result<nlohmann::ordered_json> toolchain_json(const quorvane_lean::toolchain::ToolchainVersions& found);

// Sends the event on the kept channel, if any (a closed window is ignored),
// and keeps it as the last event.
void emit(LeanSetup& setup, const nlohmann::json& event);
// Whether a set-up runs.
bool busy(LeanSetup& setup);
// Cancels a running set-up and waits for its thread to clear `running`,
// looking every `poll`, at most `bound`.
void stop(LeanSetup& setup, std::chrono::milliseconds poll = std::chrono::milliseconds(50),
          std::chrono::milliseconds bound = std::chrono::seconds(5));

// The command bodies.
Answer lean_setup_start(LeanSetup& setup, const std::string& project, ChannelSender on_event);
Answer lean_setup_watch(LeanSetup& setup, ChannelSender on_event);
Answer lean_setup_cancel(LeanSetup& setup);
Answer lean_setup_status(const std::string& project);
Answer lean_toolchain();

}  // namespace quorvane_lib::lean_setup
