#pragma once
// Files that are replaced whole, scratch folders that nobody else can enter,
// and the check that a name read from a stored record stays inside its folder.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_base {

// How the temporary sibling of an atomic write is named.
struct AtomicWriteOptions {
  // Empty: a unique "{name}.{random}.part" sibling, safe when several writers
  // race for the same target. Otherwise the fixed name "{name}{suffix}" (for
  // example ".part"); a stale one left by a crash is removed first.
  std::string fixed_suffix;
  // Permission bits of the new file, before the process's umask.
  mode_t mode = 0666;
};

// Replaces `path` with `bytes` so that a reader sees the old file or the whole
// new one, never a part: the bytes go to a sibling created with
// O_EXCL|O_NOFOLLOW, are flushed to disk, renamed over `path`, and the folder
// is flushed. On any failure the sibling is removed and `path` is untouched.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const AtomicWriteOptions& options = {});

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
