#pragma once
// Where the program's folders are: the data folder, the resource folder, and
// the user's home, documents and temporary folders, read from the environment
// (XDG on Linux) so tests can point them at a temporary tree. The data and
// resource folders are resolved once at start and kept in two process-wide
// cells.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/environment.hpp"
#include "base/result.hpp"

namespace quorvane_base {

// The program's identifier, the name of its data folder.
inline constexpr std::string_view kAppIdentifier = "org.quorvane.desktop";

// HOME; fails with "The home folder is not known: HOME is not set." (or is
// not an absolute path).
Result<std::filesystem::path> home_dir(const Environment& env = process_environment());
// XDG_DATA_HOME when it is an absolute path, else "{home}/.local/share".
Result<std::filesystem::path> xdg_data_home(const Environment& env = process_environment());
// "{xdg data home}/org.quorvane.desktop".
Result<std::filesystem::path> resolve_data_dir(const Environment& env = process_environment());
// XDG_DOCUMENTS_DIR from "{XDG_CONFIG_HOME or home/.config}/user-dirs.dirs",
// else "{home}/Documents".
Result<std::filesystem::path> documents_dir(const Environment& env = process_environment());
// TMPDIR when it is an absolute path, else "/tmp"; needs no home.
std::filesystem::path temp_dir(const Environment& env = process_environment());
// QUORVANE_RESOURCES when set; else "{executable_dir}/resources" when that
// folder exists; else "{executable_dir}/../share/quorvane" when that exists;
// else fails with "The resource folder was not found: …".
Result<std::filesystem::path> resolve_resource_dir(const std::filesystem::path& executable_dir,
                                                   const Environment& env = process_environment());
// The folder holding this program's executable (/proc/self/exe).
Result<std::filesystem::path> executable_dir();

// A value set once and read from any thread; the first set wins.
template <class T>
class SetOnce {
 public:
  // True when this call set the value; false (and no change) when it was set.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;  // guards value_
  std::optional<T> value_;
};

// The process-wide data folder: set once at start (first set wins), read by
// every subsystem; empty until set.
bool set_data_dir(std::filesystem::path folder);
std::optional<std::filesystem::path> data_dir_cell();
// The process-wide resource folder, likewise.
bool set_resource_dir(std::filesystem::path folder);
std::optional<std::filesystem::path> resource_dir_cell();

}  // namespace quorvane_base
