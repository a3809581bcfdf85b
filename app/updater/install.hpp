#pragma once
// The program's install folder and its replacement by a new release.
//
// An installed copy is one folder holding the executable `quorvane` and its
// `resources/` (what `cmake --install` writes, and what a release archive
// holds). A release is unpacked into a staging folder beside it
// (".{folder}.update-XXXXXX"), checked, and exchanged with the install folder
// in one renameat2(RENAME_EXCHANGE): at every moment, a kill included, the
// install folder is either the old tree untouched or the new one whole.
// The old tree then goes; whatever a killed install left beside the folder
// is swept at the next start.

#include <filesystem>
#include <functional>

#include "app/updater/unpack.hpp"
#include "base/result.hpp"

namespace quorvane_updater {

// The steps of an install, in order, for tests that stop it between them.
enum class InstallStep { staged, unpacked, checked, exchanged, done };

struct InstallOptions {
  UnpackLimits limits;
  // Called after each step.
  std::function<void(InstallStep)> on_step;
};

// Whether `folder` is an installed copy: `quorvane` and `resources/` in it.
bool is_install_folder(const std::filesystem::path& folder);

// Replaces the install folder `folder` with the release in `archive`.
// Errors follow "The update did not install: " and leave `folder` as it was:
// a folder that is not an installed copy, a folder the user cannot write
// (a system package's), an archive that fails to unpack or holds no
// executable `quorvane`, or an exchange the file system refuses.
quorvane_base::Result<void> install_release(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                            const InstallOptions& options = {});

// Removes what an install killed half-way left beside `folder`.
void sweep_leftovers(const std::filesystem::path& folder);

// The running program's executable and its folder, as they were when the
// process started (read once: after an exchange, /proc/self/exe names the
// replaced file).
const std::filesystem::path& started_executable();
// Remembers the above and sweeps the install folder's leftovers (on a
// thread of its own); called once at start.
void at_start();

}  // namespace quorvane_updater
