#pragma once
// A private folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string>

#include "base/atomic_file.hpp"

namespace quorvane_agent::testing {

class TempDir {
 public:
  TempDir() : path_(quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "quorvane-agent-").value()) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvane_agent::testing
