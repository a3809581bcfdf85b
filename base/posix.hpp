#pragma once
// Small readings of the system's state for code that calls it directly: the
// error of the last failed call, and whether a path's metadata can be read.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quorvane_base {

// errno as an error code; read right after the call that failed.
inline std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Whether stat() succeeds on `path` (a link is followed: a dangling one fails).
inline bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace quorvane_base
