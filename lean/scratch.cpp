#include "lean/scratch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/paths.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_lean::scratch {

namespace fs = std::filesystem;
using quorvane_base::errno_text;
using quorvane_base::fail;

namespace {
std::mutex folder_mutex;      // guards current_folder
std::weak_ptr<const Folder> current_folder;  // the folder while some run holds it
}  // namespace

Folder::~Folder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

quorvane_base::Result<fs::path> Folder::write(std::string_view name, std::string_view bytes) const {
  const fs::path file = path_ / std::string(name);
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(errno_text(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::unlink(file.c_str());
      return fail(errno_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return file;
}

quorvane_base::Result<fs::path> Folder::make_folder(std::string_view name) const {
  const fs::path folder = path_ / std::string(name);
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(errno_text(errno));
  return folder;
}

quorvane_base::Result<std::shared_ptr<const Folder>> acquire() {
  std::lock_guard lock(folder_mutex);
  if (auto held = current_folder.lock()) return held;
  auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-");
  if (!made) return made.error();
  std::shared_ptr<const Folder> folder(new Folder(std::move(*made)));
  current_folder = folder;
  return folder;
}

}  // namespace quorvane_lean::scratch
