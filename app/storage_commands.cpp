#include "app/storage_commands.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <system_error>

#include "app/lean_setup.hpp"
#include "drafts/storage.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lib::storage_commands {

namespace fs = std::filesystem;
namespace storage = quorvane_drafts::storage;

namespace {

// The one download the program runs (app/downloads.cpp), writing into the
// "python" part.
constexpr const char* kRuntimeDownload = "python";

bool elan_holds_lean() {
  auto home = quorvane_lean::toolchain::elan_home();
  if (!home) return false;
  std::error_code error;
  return fs::is_directory(*home / storage::kElanLeanFolder, error);
}

Answer remove_part(const storage::StoragePart& part) {
  for (const auto& folder : part.folders) {
    if (auto removed = storage::remove_path(folder); !removed.ok()) return removed.error();
  }
  return answer_null();
}

}  // namespace

Answer storage_status() {
  auto data = lean_setup::app_data();
  if (!data.ok()) return data.error();
  nlohmann::json status;
  status["parts"] = storage::part_rows(storage::parts(*data));
  status["elanLean"] = elan_holds_lean();
  status["drafts"] = storage::draft_files(*data / "drafts").size();
  return answer(status);
}

Answer storage_remove(States& states, const std::string& part) {
  auto data = lean_setup::app_data();
  if (!data.ok()) return data.error();
  std::optional<storage::StoragePart> chosen;
  for (auto& candidate : storage::parts(*data)) {
    if (candidate.id == part && candidate.removable) chosen = std::move(candidate);
  }
  if (!chosen) return quorvane_base::fail(fmt::format("{} cannot be removed here", part));

  if (chosen->id == "lean") {
    if (lean_setup::busy(states.lean_setup)) return quorvane_base::fail("Lean is being set up: stop it first");
    states.lean_servers.clear();
    return remove_part(*chosen);
  }
  // A running download would go on writing into the removed folder and then
  // report a partial runtime as ready. The lock is held through the removal
  // so that no download starts half-way through it.
  std::lock_guard lock(states.downloads.mutex);
  auto entry = states.downloads.entries.find(kRuntimeDownload);
  if (entry != states.downloads.entries.end() && entry->second.running) {
    return quorvane_base::fail("Python's runtime is being downloaded: stop it first");
  }
  return remove_part(*chosen);
}

}  // namespace quorvane_lib::storage_commands
