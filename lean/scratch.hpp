#pragma once
// The scratch folder of the Lean runs: one private folder per process in the
// temporary folder, made by mkdtemp (mode 0700, a fresh unpredictable name),
// so that no other user can plant or read the texts and files a run hands to
// its tools. Runs at the same time share it; the last one to let go removes
// it, so nothing is left behind between runs.

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_lean::scratch {

class Folder {
 public:
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Creates "{folder}/{name}" (which must not exist: O_EXCL|O_NOFOLLOW) with
  // `bytes`; the error is the system's text.
  quorvane_base::Result<std::filesystem::path> write(std::string_view name, std::string_view bytes) const;
  // Creates the folder "{folder}/{name}" (mode 0700, must not exist).
  quorvane_base::Result<std::filesystem::path> make_folder(std::string_view name) const;

 private:
  explicit Folder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  friend quorvane_base::Result<std::shared_ptr<const Folder>> acquire();
};

// The process's scratch folder, made in the temporary folder (TMPDIR, else
// /tmp) when no run holds one.
quorvane_base::Result<std::shared_ptr<const Folder>> acquire();

}  // namespace quorvane_lean::scratch
