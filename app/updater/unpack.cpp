/*
 * Unpacks a gzipped tar through libarchive, vetting each entry before it is written.
 * unpack_release resolves the target folder, opens the archive and hands both to unpack_entries,
 * which pairs a reader with a disk writer and keeps running totals against the limits. Once that
 * loop ends well, unpack_release works out which folder is the release's tree and looks for the
 * executable in it. A failure leaves whatever was already written in the target folder, so
 * removing it is up to the caller.
 */
#include "app/updater/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errno_text.hpp"
#include "base/archive_paths.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_updater {

namespace {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::link_stays_inside;
using quorvane_base::no_link_on_the_way;
using quorvane_base::path_parts;
using quorvane_base::stays_inside;
using quorvane_base::Result;

struct ReadDeleter {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};
struct WriteDeleter {
  void operator()(struct archive* writer) const { archive_write_free(writer); }
};

// Here libarchive's own text wins over the error number; writer_error goes the other way and puts
// the system's text for the number first. The number is used only when above zero, because
// libarchive also has codes of its own that are not system errors.
std::string reader_error(struct archive* reader) {
  const char* text = archive_error_string(reader);
  if (text != nullptr) return text;
  int number = archive_errno(reader);
  return number > 0 ? quorvane_base::errno_text(number) : "unknown error";
}

std::string writer_error(struct archive* writer) {
  int number = archive_errno(writer);
  if (number > 0) return quorvane_base::errno_text(number);
  const char* text = archive_error_string(writer);
  return text != nullptr ? text : "unknown error";
}

Result<void> unpack_entries(int fd, const fs::path& root, const UnpackLimits& limits) {
  std::unique_ptr<struct archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<struct archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("the archive cannot be read: out of memory");
  // Just the gzip filter and the tar format are switched on, so an archive of another kind, such
  // as a zip, is refused as unreadable.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), fd, std::size_t{1} << 20) != ARCHIVE_OK) {
    return fail(fmt::format("the archive cannot be read: {}", reader_error(reader.get())));
  }
  // libarchive's own guards stay on behind the checks made here (but for
  // absolute names: entries are written by their full path under the
  // folder, after the archive's own names were refused when absolute).
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  auto too_large = [&] {
    return fail(fmt::format("the archive unpacks to more than {} bytes", limits.max_bytes));
  };
  for (;;) {
    struct archive_entry* entry = nullptr;
    int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    // libarchive's result codes fall as they get graver, so `< ARCHIVE_WARN` lets warnings pass
    // and stops at failures. The calls below are tested the same way.
    if (read < ARCHIVE_WARN) return fail(fmt::format("the archive cannot be read: {}", reader_error(reader.get())));
    // Counted before the entry is looked at, so "./" counts too. With a limit of 3, the third
    // entry passes and the fourth is refused.
    if (++entries > limits.max_entries) {
      return fail(fmt::format("the archive holds more than {} entries", limits.max_entries));
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string path = raw != nullptr ? raw : "";
    // "./", as `tar -C folder .` writes first, is the folder itself.
    if (path_parts(path).empty() && !path.starts_with('/') && archive_entry_filetype(entry) == AE_IFDIR) continue;
    // This runs for each entry just before it is written, not once up front, because an entry
    // unpacked earlier may have put a link into the tree.
    if (!stays_inside(path) || path_parts(path).empty() || !no_link_on_the_way(root, path)) {
      return fail(fmt::format("the archive names a path outside its folder ({})", path));
    }
    // A hard link in a tar can carry the type of an ordinary file, so the type test further down
    // would not catch it.
    if (archive_entry_hardlink(entry) != nullptr) {
      return fail(fmt::format("the archive holds a hard link ({})", path));
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // The link's own path goes in with the target, since a relative target is resolved from the
      // folder that holds the link.
      if (target == nullptr || !link_stays_inside(path, target)) {
        return fail(fmt::format("the archive holds a link that leads outside its folder ({})", path));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail(fmt::format("the archive holds an entry that is not a file, folder or link ({})", path));
    }
    // The header's size is checked before anything is written.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
      // `bytes` does not pass the limit, so the subtraction cannot wrap, whereas adding `size` to
      // `bytes` could. With a limit of 100 and 70 written, a size of 30 passes and 31 is refused.
      if (size > limits.max_bytes - bytes) return too_large();
    }
    // Read, write and run bits only: never set-user-ID, set-group-ID or sticky.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_set_pathname(entry, (root / path).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return fail(fmt::format("the archive cannot be unpacked: {}: {}", path, writer_error(writer.get())));
    }
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      int got = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (got == ARCHIVE_EOF) break;
      if (got < ARCHIVE_WARN) return fail(fmt::format("the archive cannot be read: {}", reader_error(reader.get())));
      // The header's size is only a claim, so the data is counted as it arrives. The total grows
      // here and not at the header check, which keeps a file from being counted twice.
      if (size > limits.max_bytes - bytes) return too_large();
      bytes += size;
      if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
        return fail(fmt::format("the archive cannot be unpacked: {}: {}", path, writer_error(writer.get())));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return fail(fmt::format("the archive cannot be unpacked: {}: {}", path, writer_error(writer.get())));
    }
  }
  // Closed explicitly, because libarchive puts off some folder permissions and times until now,
  // and the deleter would drop an error from that work.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return fail(fmt::format("the archive cannot be unpacked: {}", writer_error(writer.get())));
  }
  return {};
}

}  // namespace

Result<fs::path> unpack_release(const fs::path& archive, const fs::path& into, const UnpackLimits& limits) {
  std::error_code error;
  // Entries are written by full path under the folder's real path, so that a
  // link above it never counts as one inside it.
  const fs::path root = fs::canonical(into, error);
  if (error) return fail(fmt::format("the archive cannot be unpacked: {}: {}", into.string(), error.message()));
  quorvane_base::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(fmt::format("the archive cannot be read: {}", quorvane_base::errno_text(errno)));
  if (auto unpacked = unpack_entries(fd.get(), root, limits); !unpacked.ok()) return unpacked.error();

  fs::path tree = root;
  std::vector<fs::path> top;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) top.push_back(it->path());
  if (error) return fail(fmt::format("the archive cannot be unpacked: {}", error.message()));
  // An archive holding just `quorvane-0.2.0/` gives that folder as the tree; one with `quorvane`
  // and `resources/` at its top gives the root. symlink_status does not follow links, so a lone
  // link to a folder is not taken for the tree. The count makes sense only if the target folder
  // started out empty.
  if (top.size() == 1 && fs::is_directory(fs::symlink_status(top[0], error))) tree = top[0];

  struct stat status {};
  // lstat looks at the entry itself, so a link named `quorvane` is refused even when it points at
  // a program. 0100 is the owner's run bit.
  if (::lstat((tree / "quorvane").c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0100) == 0) {
    return fail("the archive holds no executable quorvane");
  }
  return tree;
}

}  // namespace quorvane_updater
