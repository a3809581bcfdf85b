#pragma once
// Files that are replaced whole, scratch folders that nobody else can enter,
// and the check that a name read from a stored record stays inside its folder.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_base {

struct AtomicWriteOptions {
  // Permission bits of the new file, before the process's umask.
  mode_t mode = 0666;
};

// Replaces `path` with `bytes` so that a reader sees the old file or the whole
// new one, never a part: the bytes go to a unique sibling "{name}.{random}.part"
// created with O_EXCL|O_NOFOLLOW, are flushed to disk, renamed over `path`,
// and the folder is flushed. Several writers, in this process or in another
// instance of the program, may race for the same target: the last rename
// wins and none of them fails for the others. On any failure the sibling is
// removed and `path` is untouched.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const AtomicWriteOptions& options = {});

// How long a temporary sibling must have stood unchanged before it counts as
// left over by an interrupted write: one that another instance of the program
// is writing right now is seconds old at most.
inline constexpr std::chrono::seconds kLeftoverAge{10 * 60};

// Removes from `folder` (not below it) what interrupted atomic writes left
// behind: entries named "{name}.{random}.part" that are files or symbolic
// links (a link itself, never its target) unchanged for `older_than`. A
// folder that cannot be read is left alone. Answers how many were removed.
std::size_t remove_leftover_parts(const std::filesystem::path& folder,
                                  std::chrono::seconds older_than = kLeftoverAge);

// Creates a fresh folder "{parent}/{prefix}XXXXXX" with mode 0700 (mkdtemp);
// never answers a folder that existed before the call.
Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                               std::string_view prefix);

// True when `name` (from a stored record, an archive or a manifest) is a plain
// relative name: not empty, not absolute, no "." or ".." or empty component,
// no backslash and no NUL. Symbolic links inside the folder are not checked.
bool is_safe_relative_name(std::string_view name);

// The same check as a result: the name as a path, or "{name} is not a safe
// relative name." for the caller's error text.
Result<std::filesystem::path> safe_relative_path(std::string_view name);

}  // namespace quorvane_base
