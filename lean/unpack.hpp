#pragma once
// Unpacking Lean's release archive (tar in zstd) into the toolchain folder:
// every entry lands in "{destination}.unpacking" first, entries that would
// reach outside it are refused, the result must hold a `bin` folder, and the
// toolchain then takes the destination's place in one rename.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "lean/install.hpp"

namespace quorvane_lean::install {

// Compressed bytes read so far, and the archive's length (0 when unknown).
using UnpackProgress = std::function<void(std::uint64_t read, std::uint64_t length)>;

// Unpacks `archive` to `destination`. The archive's single top-level folder
// (or the archive's top, when it has several entries there) becomes the
// destination; the old destination is replaced whole, and is untouched when
// anything fails before that. Only files, folders and links are unpacked,
// with their rwx bits and never set-user-ID, set-group-ID or sticky bits.
// `cancel` is looked at before each entry.
std::optional<InstallError> unpack(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                   const Cancel& cancel, const UnpackProgress& progress);

}  // namespace quorvane_lean::install
