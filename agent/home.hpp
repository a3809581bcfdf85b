#pragma once
// The engine's private, throw-away home: a scratch folder per program run in
// a parent folder of this user's alone, one home per engine start inside it
// with the files that point the engine at the core's gateway, the engine's
// complete environment, and the sweep of folders left by runs that ended.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/environment.hpp"
#include "base/result.hpp"

namespace quorvane_agent::home {

// Where every run's scratch folder lives: "org.quorvane.desktop.agent" in
// $XDG_RUNTIME_DIR when that is set (a folder of this user's alone), else
// "org.quorvane.desktop.agent-{uid}" in the temporary folder. Makes nothing
// on disk; Scratch::create makes it (mode 0700) and refuses one that is a
// symbolic link, not a folder, or owned by another user.
std::filesystem::path scratch_parent(
    const quorvane_base::Environment& env = quorvane_base::process_environment());

// When a process started, as a number that differs between two processes that
// had the same id (clock ticks since boot, from /proc/{pid}/stat); 0 when it
// cannot be read.
std::uint64_t process_start_time(pid_t pid);

// This run's scratch folder, named "{pid}-{start}-{n}" so that the sweep can
// tell whether the run that made it still runs.
class Scratch {
 public:
  // Sweeps `parent`, makes it when missing, checks it is private, and makes a
  // fresh scratch folder in it (mode 0700).
  static quorvane_base::Result<Scratch> create(const std::filesystem::path& parent);

  explicit Scratch(std::filesystem::path dir) : dir_(std::move(dir)) {}
  Scratch(Scratch&& other) noexcept : dir_(std::move(other.dir_)), next_(other.next_.load()) {}

  const std::filesystem::path& dir() const { return dir_; }
  // The next engine home for a window: "{safe label}-{k}" with k = 1, 2, …
  // shared by all labels, so no two engine starts share a home. Makes nothing.
  std::filesystem::path engine_home(std::string_view label);

 private:
  std::filesystem::path dir_;
  std::atomic<std::uint64_t> next_{1};
};

// Removes the scratch folders of runs that no longer run: named
// "{pid}-{start}-…" with a start time that no longer matches that pid's, or
// "{pid}…" whose pid is gone. Other names are never touched; a parent that is
// not this user's private folder is left alone. Never fails.
void sweep(const std::filesystem::path& parent);

// The label with every character but ASCII letters, digits and '-' as '_'.
std::string safe_name(std::string_view label);

// Creates the home's folders and writes its three files.
quorvane_base::Result<void> write(const std::filesystem::path& home, std::uint16_t port,
                                  std::string_view label, std::string_view model,
                                  std::uint32_t context_limit, std::uint32_t rounds);
// Replaces config/config.yaml of an existing home atomically, so a running
// engine never reads half a file; a failed write leaves the old one.
quorvane_base::Result<void> write_config(const std::filesystem::path& home, std::string_view model,
                                         std::uint32_t rounds);

// The engine's main settings: our provider and model, auto mode, the turn
// limit, and every built-in extension switched off.
std::string config_yaml(std::string_view model, std::uint32_t rounds);
// The provider file: the window's gateway route as an OpenAI-style provider.
std::string custom_provider(std::uint16_t port, std::string_view label, std::string_view model,
                            std::uint32_t context_limit);
// The system prompt, "config/prompts/system.md".
std::string_view system_prompt();

using EnvList = std::vector<std::pair<std::string, std::string>>;
// The engine's complete environment, twelve pairs in a fixed order.
EnvList env(const std::filesystem::path& home, std::string_view token, std::uint32_t context_limit);

// "/var/empty" when that folder exists, else "/".
std::filesystem::path work_dir();

}  // namespace quorvane_agent::home
