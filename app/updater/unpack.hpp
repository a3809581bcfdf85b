#pragma once
// Unpacking a release archive (tar in gzip) into a folder of its own, where
// nothing in the archive can reach outside that folder: absolute names, ".."
// and links that lead out are refused, and so are hard links, devices,
// FIFOs and sockets. Entry count and unpacked size are bounded so that a
// small archive cannot fill the disk.

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"

namespace quorvane_updater {

struct UnpackLimits {
  std::uint64_t max_entries = 50'000;
  std::uint64_t max_bytes = std::uint64_t{4} << 30;  // unpacked, all files together
};

// Unpacks `archive` into the empty folder `into` and answers the release's
// tree: the archive's single top-level folder, or `into` itself when the
// archive holds several entries at its top. The tree must hold an
// executable file `quorvane`. Errors read "the archive …" with the reason.
quorvane_base::Result<std::filesystem::path> unpack_release(const std::filesystem::path& archive,
                                                            const std::filesystem::path& into,
                                                            const UnpackLimits& limits);

}  // namespace quorvane_updater
