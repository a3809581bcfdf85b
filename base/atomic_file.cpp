/*
 * Replaces files whole, clears away the siblings of interrupted writes, makes private folders and
 * vets relative names. A write keeps a fixed order: create the sibling, write, flush, close,
 * rename, flush the folder. TemporarySibling carries the path and descriptor through these steps
 * and cleans up on an early return. The names that create_sibling makes must stay recognisable to
 * is_leftover_name, so a change to the pattern concerns both.
 */
#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_base {
namespace {

namespace fs = std::filesystem;

// How many unique names to try before giving up: a clash of 60 random bits is
// practically impossible, so repeated EEXIST means something else is wrong.
constexpr int kUniqueNameAttempts = 8;

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 12> noise{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until the array is full.
  while (filled < noise.size()) {
    const ssize_t got = ::getrandom(noise.data() + filled, noise.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // getrandom only fails on ancient kernels; fall back to a weaker source
      // rather than refusing to write, since O_EXCL still guards uniqueness.
      for (auto& byte : noise) byte = static_cast<unsigned char>(std::rand());
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string text;
  // The subtraction leaves out the array's closing NUL, so a byte is reduced modulo 36: 40 becomes
  // index 4, the letter e.
  for (unsigned char byte : noise) text.push_back(kAlphabet[byte % (sizeof(kAlphabet) - 1)]);
  return text;
}

// A single write may take only part of the bytes; the loop drops what was taken and offers the
// rest. An interrupted call is repeated, and other errors end the write with their text.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Error write_error(const fs::path& path, const std::string& reason) {
  return fail(fmt::format("Could not write {}: {}.", path.string(), reason));
}

// The sibling that receives the bytes, removed again unless it was renamed.
class TemporarySibling {
 public:
  TemporarySibling() = default;
  TemporarySibling(const TemporarySibling&) = delete;
  TemporarySibling& operator=(const TemporarySibling&) = delete;
  ~TemporarySibling() {
    // Closes the descriptor before the name is removed. An empty path means that no sibling was
    // ever created, so there is nothing to unlink.
    fd.reset();
    if (!path.empty() && !renamed) ::unlink(path.c_str());
  }

  fs::path path;
  UniqueFd fd;
  bool renamed = false;
};

// O_EXCL makes an existing name fail with EEXIST, the one error create_sibling retries. O_CLOEXEC
// keeps the descriptor out of programs started during the write.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

Result<void> create_sibling(const fs::path& target, const AtomicWriteOptions& options,
                            TemporarySibling& sibling) {
  const fs::path folder = target.parent_path();
  const std::string name = target.filename().string();
  int last_errno = EEXIST;
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    // The sibling sits in the target's own folder because rename cannot move a file across file
    // systems.
    fs::path candidate = folder / (name + "." + random_suffix() + ".part");
    const int fd = ::open(candidate.c_str(), kCreateFlags, options.mode);
    if (fd >= 0) {
      sibling.path = std::move(candidate);
      sibling.fd.reset(fd);
      return {};
    }
    last_errno = errno;
    // Only a clash is worth another name; a missing folder or a denied permission would fail the
    // same way again.
    if (last_errno != EEXIST) break;
  }
  return fail(errno_text(last_errno));
}

Result<void> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno_text(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    // EINVAL/ENOTSUP: the file system cannot flush folders; the rename is as
    // durable as it will get there.
    return fail(errno_text(errno));
  }
  return {};
}

// Compares whole components, so ".." is found in "a/../b" but not in "a..b". The loop also runs
// when start equals the length, which covers the empty component after a final slash.
bool has_component(std::string_view name, std::string_view component) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == component) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes,
                                   const AtomicWriteOptions& options) {
  // A path such as "dir/" has an empty file name, and "." and ".." name folders, which a file
  // cannot replace.
  if (path.filename().empty() || path.filename() == "." || path.filename() == "..") {
    return write_error(path, "the name is not a file name");
  }
  TemporarySibling sibling;
  if (auto created = create_sibling(path, options, sibling); !created) {
    return write_error(path, created.message());
  }
  if (auto written = write_all(sibling.fd.get(), bytes); !written) {
    return write_error(path, written.message());
  }
  // The bytes must reach the disk before the rename; otherwise a power loss could leave the new
  // name on a file whose content was never stored.
  if (::fsync(sibling.fd.get()) != 0) return write_error(path, errno_text(errno));
  // close can report a delayed write error (NFS); treat it like a failed write.
  if (::close(sibling.fd.release()) != 0) return write_error(path, errno_text(errno));
  if (::rename(sibling.path.c_str(), path.c_str()) != 0) {
    return write_error(path, errno_text(errno));
  }
  // From here on the sibling's old name is no longer ours, and the destructor must not unlink it.
  sibling.renamed = true;
  // A bare file name has an empty parent path, which open would refuse, so the current folder is
  // named explicitly.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // The new content is already in place here, so a failure is worded differently from the write
  // errors above and the old file is not brought back.
  if (auto synced = sync_folder(folder); !synced) {
    return fail(fmt::format("{} was written, but its folder could not be flushed to disk: {}.",
                            path.string(), synced.message()));
  }
  return {};
}

namespace {

// "{name}.{random}.part" with a name before it: the random part is what this
// file's writes use (12 characters) or the draft store's (16 hexadecimal digits).
bool is_leftover_name(std::string_view name) {
  static constexpr std::string_view kSuffix = ".part";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  // The last dot separates the random part: "notes.txt.abcdefghijkl.part" yields "abcdefghijkl",
  // while "notes.backup.part" yields "backup", which is too short and is left alone.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view random = name.substr(dot + 1);
  if (random.size() < 12 || random.size() > 16) return false;
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

std::size_t remove_leftover_parts(const fs::path& folder, std::chrono::seconds older_than) {
  std::size_t removed = 0;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  const auto cutoff = std::chrono::system_clock::now() - older_than;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path entry = it->path();
    if (!is_leftover_name(entry.filename().string())) continue;
    struct stat info {};
    // lstat describes a link itself, so its own type and age decide, not those of its target.
    if (::lstat(entry.c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    // Seconds and nanoseconds are joined and converted to the system clock's own unit, so that the
    // time can be compared with the cutoff.
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // With the default of 600 seconds, a part changed 599 seconds ago stays and one changed 601
    // seconds ago goes.
    if (changed > cutoff) continue;
    // An entry that cannot be removed, perhaps because another instance was quicker, is not
    // counted and does not stop the sweep.
    if (::unlink(entry.c_str()) == 0) ++removed;
  }
  return removed;
}

Result<fs::path> make_private_dir(const fs::path& parent, std::string_view prefix) {
  // A slash in the prefix would put the new folder somewhere other than directly in the parent.
  if (prefix.find('/') != std::string_view::npos) {
    return fail(
        fmt::format("Could not create a private folder in {}: the prefix {} contains "
                    "a slash.",
                    parent.string(), prefix));
  }
  // mkdtemp needs the six X at the very end and overwrites them in place, so the pattern is a
  // writable string and holds the real name afterwards.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp creates the folder with mode 0700 and fails rather than reuse one.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(fmt::format("Could not create a private folder in {}: {}.", parent.string(),
                            errno_text(errno)));
  }
  return fs::path(pattern);
}

bool is_safe_relative_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  // System calls read a path only up to its first NUL, so a name holding one would be checked in
  // full but used cut short.
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.find('\\') != std::string_view::npos) return false;
  // Doubled and final slashes are the two remaining ways to get an empty component, the leading
  // slash having been refused above.
  if (name.find("//") != std::string_view::npos || name.back() == '/') return false;
  return !has_component(name, "..") && !has_component(name, ".");
}

Result<fs::path> safe_relative_path(std::string_view name) {
  if (!is_safe_relative_name(name)) {
    return fail(fmt::format("{} is not a safe relative name.", name));
  }
  return fs::path(std::string(name));
}

}  // namespace quorvane_base
