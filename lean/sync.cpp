/*
 * Brings a working copy of a Lake project into step with its source folder and keeps a record of
 * file hashes in the copy. sync() checks the source, has copies::compare() list the changed and
 * the gone names, copies or unlinks those the filter accepts, flushes the file system and writes
 * the record last. An error before that last step leaves the new record unwritten, though files
 * already copied stay. mark_built() is a separate, later call that stamps the record once a build
 * has finished.
 */
#include "lean/sync.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/posix.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::install {

namespace fs = std::filesystem;

namespace {

using quorvane_base::last_error;
using quorvane_base::metadata_readable;

// Appends to `bytes`, so the caller passes an empty string. After an error it may hold the part
// read so far.
std::error_code read_whole(const fs::path& file, std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  char buffer[65536];
  std::error_code error;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal cut the call short before any data came; reading again loses nothing.
      if (errno == EINTR) continue;
      // Saved before close(), which may change errno.
      error = last_error();
      break;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return error;
}

// Creates `folder` and its missing parents (0777 before the umask).
std::error_code make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  return error;
}

// Creates the folders of `name` below `copy`, one component at a time, and
// refuses a component that is a link or not a folder: a link planted in the
// copy must not carry a write or a removal elsewhere.
std::error_code folders_inside(const fs::path& copy, std::string_view name, bool create) {
  fs::path at = copy;
  const fs::path relative{std::string(name)};
  // The last component, the file itself, is left out: "A/B/c.lean" has A and A/B checked below
  // `copy`. A name without a folder makes the loop do nothing.
  const fs::path parent = relative.parent_path();
  for (const auto& component : parent) {
    at /= component;
    struct stat info {};
    // lstat() looks at a link itself; stat() would follow it and hide it from the check below.
    if (::lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) return last_error();
      // With nothing to create, a missing folder means the file is gone too. The caller's unlink()
      // then gets ENOENT, which it accepts.
      if (!create) return {};
      if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
      continue;
    }
    if (S_ISLNK(info.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

std::string record_path(const fs::path& copy) { return (copy / copies::RECORD_NAME).string(); }

}  // namespace

SyncResult sync(const fs::path& source, const fs::path& copy, copies::Kind kind, const SyncFilter& filter) {
  const auto pinned = toolchain::project_toolchain(source);
  if (!pinned) {
    return InstallError::message(
        fmt::format("{} is not a Lake project for Lean (no `lean-toolchain`).", source.string()));
  }
  // The source's pin has to equal the app's toolchain name exactly. This and the checks around it
  // come before anything is written, so a refused source leaves the copy as it was.
  if (*pinned != toolchain_name()) {
    return InstallError::message(
        fmt::format("{} asks for {}; the app sets up {}.", source.string(), *pinned, toolchain_name()));
  }
  if (!metadata_readable(source / "lakefile.toml") && !metadata_readable(source / "lakefile.lean")) {
    return InstallError::message(fmt::format("{} has no lakefile.", source.string()));
  }
  auto changes = copies::compare(source, copy, kind);
  if (!changes) {
    return InstallError::io(fmt::format("Comparing {} with {}", copy.string(), source.string()), changes.error());
  }
  // Loaded to be amended, not rebuilt, so names the filter refuses keep the entries they had.
  auto record = copies::Record::of(copy, kind);
  if (!record) return InstallError::io(fmt::format("Reading {}", copy.string()), record.error());
  if (auto error = make_folders(copy)) return InstallError::io(fmt::format("Making {}", copy.string()), error);

  std::uint64_t count = 0;
  for (const auto& name : changes->changed) {
    if (!filter(name)) continue;
    const fs::path from = source / name;
    const fs::path to = copy / name;
    std::string bytes;
    if (auto error = read_whole(from, bytes)) return InstallError::io(fmt::format("Reading {}", from.string()), error);
    if (auto error = folders_inside(copy, name, true)) {
      return InstallError::io(fmt::format("Making {}", to.parent_path().string()), error);
    }
    // Hidden, so no listing ever takes it for a copied file.
    std::string sibling = ".";
    // "Basic.lean" is written as ".Basic.lean.copying" first.
    sibling += to.filename().string();
    sibling += ".copying";
    if (auto error = copies::replace_file(to, sibling, bytes, copies::Flush::later)) {
      return InstallError::io(fmt::format("Copying {} to {}", from.string(), to.string()), error);
    }
    // Hashes the bytes just written, not the source file again, so the entry fits the copy even if
    // the source changes meanwhile.
    record->files[name] = copies::sha256_hex(bytes);
    ++count;
  }
  for (const auto& name : changes->gone) {
    if (!filter(name)) continue;
    const fs::path target = copy / name;
    std::error_code error = folders_inside(copy, name, false);
    // A file already missing still has its entry erased and is counted.
    if (!error && ::unlink(target.c_str()) != 0 && errno != ENOENT) error = last_error();
    if (error) return InstallError::io(fmt::format("Removing {}", target.string()), error);
    record->files.erase(name);
    ++count;
  }
  // The record vouches for the copied files: they reach the disk before it
  // does. One flush of the file system costs what a single file's does,
  // where a flush per file made a 2,000-file copy fifty times slower.
  if (count > 0) {
    // Opened only because syncfs() needs a descriptor on the file system to flush.
    const int fd = ::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
    const std::error_code error = flushed ? std::error_code{} : last_error();
    if (fd >= 0) ::close(fd);
    if (!flushed) return InstallError::io(fmt::format("Writing {}", record_path(copy)), error);
  }
  // Runs even when `count` is 0, so an up-to-date copy also ends with a written record.
  if (auto error = record->write(copy)) return InstallError::io(fmt::format("Writing {}", record_path(copy)), error);
  return count;
}

std::optional<InstallError> mark_built(const fs::path& copy, copies::Kind kind) {
  auto record = copies::Record::of(copy, kind);
  if (!record) return InstallError::io(fmt::format("Reading {}", copy.string()), record.error());
  // The digest is taken from the record, not from the files on disk, so sync() has to have written
  // the record first. A later sync that changes entries keeps this old value, which then no longer
  // matches the new digest.
  record->ran_on = copies::digest(record->files, kind);
  if (auto error = record->write(copy)) return InstallError::io(fmt::format("Writing {}", record_path(copy)), error);
  return std::nullopt;
}

}  // namespace quorvane_lean::install
