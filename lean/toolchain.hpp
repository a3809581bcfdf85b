#pragma once
// Lean on this computer, found without running anything: the search path every
// Lean child process receives, the toolchain a project asks for, elan's home,
// and the user's own elan, lake and lean with elan's toolchains.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.hpp"

namespace quorvane_lean::toolchain {

// Folders added to the search path when missing, in this order.
inline constexpr const char* ADDED_FOLDERS[] = {"/opt/homebrew/bin", "/usr/local/bin",
                                                "/home/linuxbrew/.linuxbrew/bin", "/usr/bin", "/bin"};

// What detect() found.
struct ToolchainVersions {
  std::optional<std::filesystem::path> elan;
  std::optional<std::filesystem::path> lake;
  std::optional<std::filesystem::path> lean;
  std::optional<std::string> default_toolchain;  // may be the empty text
  std::vector<std::string> installed;            // sorted by bytes
};

// PATH (empty entries dropped: they would mean the current folder) followed by
// the added folders it lacks, joined with ":".
std::string search_path(const quorvane_base::Environment& env = quorvane_base::process_environment());

// The trimmed text of "{root}/lean-toolchain"; none when it is missing,
// unreadable, not UTF-8 or blank.
std::optional<std::string> project_toolchain(const std::filesystem::path& root);

// ELAN_HOME when set and not empty, else "{HOME}/.elan" when HOME is set and
// not empty, else none.
std::optional<std::filesystem::path> elan_home(
    const quorvane_base::Environment& env = quorvane_base::process_environment());

// detect_in(elan_home(env), search_path(env)).
ToolchainVersions detect(const quorvane_base::Environment& env = quorvane_base::process_environment());
// elan, lake and lean (elan's bin first, then the search path), elan's default
// toolchain and its installed toolchains. Never fails: what is not found is none.
ToolchainVersions detect_in(const std::optional<std::filesystem::path>& elan_home,
                            const std::string& search_path);

}  // namespace quorvane_lean::toolchain
