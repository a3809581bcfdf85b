#include "app/updater/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_updater {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

std::string staging_prefix(const fs::path& folder) { return fmt::format(".{}.update-", folder.filename().string()); }

int exchange(const fs::path& a, const fs::path& b) {
  // Debian 12's glibc has renameat2(); the system call keeps this working on
  // older C libraries too.
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

void sync_folder(const fs::path& folder) {
  quorvane_base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Flushes the whole file system holding `folder`: the unpacked tree must be
// on disk before it takes the install folder's place.
void sync_file_system(const fs::path& folder) {
  quorvane_base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::syncfs(fd.get());
}

void remove_tree(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

bool is_install_folder(const fs::path& folder) {
  struct stat status {};
  if (::lstat((folder / "quorvane").c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::lstat((folder / "resources").c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Result<void> install_release(const fs::path& archive, const fs::path& folder, const InstallOptions& options) {
  auto step = [&](InstallStep at) {
    if (options.on_step) options.on_step(at);
  };
  if (!is_install_folder(folder)) {
    return fail(fmt::format("this copy of Quorvane does not run from an installed folder ({} has no quorvane and "
                            "resources beside each other)",
                            folder.string()));
  }
  const fs::path parent = folder.parent_path();
  // Both the folder and the one holding it are renamed into.
  for (const auto& needed : {folder, parent}) {
    if (::access(needed.c_str(), W_OK) != 0) {
      return fail(fmt::format("the folder {} cannot be changed ({})", needed.string(),
                              quorvane_base::errno_text(errno)));
    }
  }
  auto staging = quorvane_base::make_private_dir(parent, staging_prefix(folder));
  if (!staging.ok()) return fail(fmt::format("no staging folder could be made beside {}", folder.string()));
  // Until the exchange, the staging folder holds only the new tree; after
  // it, only the old one. Either way it goes.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { remove_tree(folder); }
  } cleanup{*staging};
  step(InstallStep::staged);

  auto tree = unpack_release(archive, *staging, options.limits);
  if (!tree.ok()) return tree.error();
  step(InstallStep::unpacked);

  // The new tree takes the old folder's permissions (the staging folder is
  // made private).
  struct stat old_status {};
  if (::stat(folder.c_str(), &old_status) == 0) ::chmod(tree->c_str(), old_status.st_mode & 0777);
  sync_file_system(*tree);
  step(InstallStep::checked);

  if (exchange(*tree, folder) != 0) {
    return fail(fmt::format("the new version could not take the place of {} ({})", folder.string(),
                            quorvane_base::errno_text(errno)));
  }
  sync_folder(parent);
  step(InstallStep::exchanged);
  // The old tree is now where the new one was unpacked; Cleanup removes it.
  remove_tree(*staging);
  step(InstallStep::done);
  return {};
}

void sweep_leftovers(const fs::path& folder) {
  const std::string prefix = staging_prefix(folder);
  std::error_code error;
  for (fs::directory_iterator it(folder.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // make_private_dir's six random characters follow the prefix.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
        fs::is_directory(fs::symlink_status(it->path()))) {
      remove_tree(it->path());
    }
  }
}

const fs::path& started_executable() {
  static const fs::path executable = [] {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path("/proc/self/exe") : path;
  }();
  return executable;
}

void at_start() {
  const fs::path folder = started_executable().parent_path();
  if (!is_install_folder(folder)) return;
  std::thread([folder] { sweep_leftovers(folder); }).detach();
}

}  // namespace quorvane_updater
