#include "lean/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/archive_paths.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_lean::install {
namespace {

namespace fs = std::filesystem;
using quorvane_base::no_link_on_the_way;
using quorvane_base::stays_inside;

struct ReadDeleter {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};
struct WriteDeleter {
  void operator()(struct archive* writer) const { archive_write_free(writer); }
};

// The error of the unpacking writer, in the program's words.
std::string write_error(struct archive* writer) {
  int number = archive_errno(writer);
  if (number > 0) return describe_io_error(std::error_code(number, std::generic_category()));
  const char* text = archive_error_string(writer);
  return text != nullptr ? text : "unknown error";
}

std::string read_error(struct archive* reader) {
  const char* text = archive_error_string(reader);
  if (text != nullptr) return text;
  int number = archive_errno(reader);
  return number > 0 ? std::error_code(number, std::generic_category()).message() : "unknown error";
}

// Unpacks every entry into `root`; answers the first failure.
std::optional<InstallError> unpack_entries(int fd, const fs::path& root, const std::string& name,
                                           const Cancel& cancel, const UnpackProgress& progress,
                                           std::uint64_t length) {
  std::unique_ptr<struct archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<struct archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return InstallError::unpack(name, "out of memory");
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), fd, std::size_t{1} << 20) != ARCHIVE_OK) {
    return InstallError::unpack(name, read_error(reader.get()));
  }
  // Modes as the headers give them (masked below), times kept; libarchive's
  // own guards stay on behind the checks made here.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  auto outside = [&](const std::string& path) {
    return InstallError::unpack(name, fmt::format("it names a path outside its folder ({})", path));
  };
  for (;;) {
    if (cancel.is_cancelled()) return InstallError::cancelled();
    struct archive_entry* entry = nullptr;
    int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    if (read < ARCHIVE_WARN) return InstallError::unpack(name, read_error(reader.get()));
    const char* raw = archive_entry_pathname(entry);
    std::string path = raw != nullptr ? raw : "";
    if (!stays_inside(path) || !no_link_on_the_way(root, path)) return outside(path);

    if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
      // A hard link may only join a file unpacked here before it: never a
      // link, which writing the entry's data would follow.
      std::string target = link;
      struct stat status {};
      if (!stays_inside(target) || !no_link_on_the_way(root, target) ||
          ::lstat((root / target).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return outside(path);
      }
      archive_entry_set_hardlink(entry, (root / target).c_str());
    } else {
      auto type = archive_entry_filetype(entry);
      if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
        return InstallError::unpack(name, fmt::format("it holds an entry that is not a file, folder or link ({})", path));
      }
    }
    // Read, write and run bits only.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_set_pathname(entry, (root / path).c_str());

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return InstallError::unpack(name, fmt::format("{}: {}", path, write_error(writer.get())));
    }
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      int got = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (got == ARCHIVE_EOF) break;
      if (got < ARCHIVE_WARN) return InstallError::unpack(name, read_error(reader.get()));
      if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
        return InstallError::unpack(name, fmt::format("{}: {}", path, write_error(writer.get())));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return InstallError::unpack(name, fmt::format("{}: {}", path, write_error(writer.get())));
    }
    if (progress) progress(static_cast<std::uint64_t>(archive_filter_bytes(reader.get(), -1)), length);
  }
  // Folders' own modes and times are set last, once nothing more goes in them.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return InstallError::unpack(name, write_error(writer.get()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<InstallError> unpack(const fs::path& archive, const fs::path& destination, const Cancel& cancel,
                                   const UnpackProgress& progress) {
  const std::string name = archive.filename().string();
  const fs::path temporary = destination.parent_path() / (destination.filename().string() + ".unpacking");
  std::error_code error;
  if (fs::exists(fs::symlink_status(temporary, error))) {
    fs::remove_all(temporary, error);
    if (error) return InstallError::io(fmt::format("Removing {}", temporary.string()), error);
  }
  fs::create_directories(temporary, error);
  if (error) return InstallError::io(fmt::format("Making {}", temporary.string()), error);
  // Whatever happens from here, the temporary folder goes.
  struct Cleanup {
    const fs::path& folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{temporary};

  // Entries are written by full path under the folder's real path, so that no
  // link above it counts as one inside it.
  fs::path root = fs::canonical(temporary, error);
  if (error) return InstallError::io(fmt::format("Making {}", temporary.string()), error);

  quorvane_base::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return InstallError::io(fmt::format("Reading {}", archive.string()),
                            std::error_code(errno, std::generic_category()));
  }
  struct stat status {};
  std::uint64_t length = ::fstat(fd.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (auto failed = unpack_entries(fd.get(), root, name, cancel, progress, length)) return failed;

  // The archive's single top-level folder is the toolchain; otherwise its top.
  fs::path top = temporary;
  {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(it->path());
    }
    if (!error && entries.size() == 1 && fs::is_directory(fs::symlink_status(entries[0], error))) top = entries[0];
  }
  if (!fs::is_directory(top / "bin", error)) return InstallError::unpack(name, "it has no `bin` folder");

  if (fs::exists(fs::symlink_status(destination, error))) {
    fs::remove_all(destination, error);
    if (error) return InstallError::io(fmt::format("Removing {}", destination.string()), error);
  }
  fs::rename(top, destination, error);
  if (error) return InstallError::io(fmt::format("Moving the toolchain to {}", destination.string()), error);
  return std::nullopt;
}

}  // namespace quorvane_lean::install
