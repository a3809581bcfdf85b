#pragma once
// The set-up's toolchain fetcher: Lean's release archive downloaded from the
// release host with resumption and its pinned digest, then unpacked in place
// of any older copy.

#include <optional>
#include <string>

#include "lean/download.hpp"
#include "lean/install_run.hpp"

namespace quorvane_lean::install {

// Where the archive comes from and what it must hash to. Both are settings so
// that tests and test builds can point the set-up at a host double.
struct ReleaseSettings {
  std::string release_base;            // empty: RELEASE_BASE
  std::optional<std::string> sha256;   // none: the pinned digest of the archive
  ClientSettings client;
};

class ReleaseFetcher final : public ToolchainFetcher {
 public:
  explicit ReleaseFetcher(ReleaseSettings settings = {});

  // Downloads `fetch` into `folder`; a body is never taken past twice the
  // pinned archive's size, so a host sending without end cannot fill the disk.
  std::variant<std::filesystem::path, InstallError> download(const Fetch& fetch, const std::filesystem::path& folder,
                                                             std::chrono::milliseconds pause, Cancel& cancel,
                                                             const Progress& progress) override;
  std::optional<InstallError> unpack(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                     Cancel& cancel, const Progress& progress) override;

 private:
  ReleaseSettings settings_;
};

}  // namespace quorvane_lean::install
