#pragma once
// Bringing a working copy of a Lake project in step with its source among the
// resources: new and changed files are copied, files the source no longer has
// are removed, and the copy record says what was done, so the next comparison
// sees only real changes. Files the record never covers (".lake" with Mathlib
// and builds, hidden files, other extensions) are never touched, and nothing
// is written or removed outside the copy.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <variant>

#include "lean/copies.hpp"
#include "lean/install.hpp"

namespace quorvane_lean::install {

// Which of the compared names a sync handles.
using SyncFilter = std::function<bool(std::string_view name)>;

// The number of files copied or removed, or the installer's error.
using SyncResult = std::variant<std::uint64_t, InstallError>;

// Checks that the source is a Lake project for the pinned Lean, copies the
// changed files the filter accepts (each through a hidden sibling and a
// rename, so a crash never leaves a part of a file the record vouches for),
// removes the gone ones, and writes the copy record, whose `ranOn` is kept.
SyncResult sync(const std::filesystem::path& source, const std::filesystem::path& copy, copies::Kind kind,
                const SyncFilter& filter);

// Records that Lake has finished in the copy: `ranOn` becomes the digest of
// the recorded files.
std::optional<InstallError> mark_built(const std::filesystem::path& copy, copies::Kind kind);

}  // namespace quorvane_lean::install
