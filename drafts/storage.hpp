#pragma once
// What the program keeps in its data folder, as the user sees it in the
// free-space dialog: five storage parts, each a fixed list of names in the
// data folder, with their sizes, and the walking, removing and moving of
// files that freeing space and uninstalling share.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_drafts::storage {

// The Lean toolchain a user's own elan installation may already hold.
inline constexpr const char* kElanLeanFolder = "toolchains/leanprover--lean4---v4.35.0";

struct StoragePart {
  std::string id;
  std::vector<std::filesystem::path> folders;  // each a name joined onto the data folder
  bool removable = false;
};

// "lean", "python", "plugins", "work" and "assistant", in that order; only
// "lean" and "python" may be freed from the dialog.
std::vector<StoragePart> parts(const std::filesystem::path& data);

// The bytes under `path`, never failing: a symbolic link counts its own
// length and is never followed, a folder's own entry is not counted, and
// whatever cannot be read counts 0. The walk keeps its own stack and opens
// each folder relative to its parent, so neither depth nor long paths stop it.
std::uint64_t dir_size(const std::filesystem::path& path);

// One {"id", "bytes", "removable"} row per part, in part order.
nlohmann::ordered_json part_rows(const std::vector<StoragePart>& parts);

// The folder's entries whose extension is exactly "kvd" (folders too), in
// listing order; a folder that cannot be listed gives none.
std::vector<std::filesystem::path> draft_files(const std::filesystem::path& folder);

// Removes a folder with its contents, or anything else (a link too, never its
// target) as a file. A path that is not there is already removed.
quorvane_base::Result<void> remove_path(const std::filesystem::path& path);

// Renames `from` to `to`; across file systems copies and then removes `from`.
quorvane_base::Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quorvane_drafts::storage
