#pragma once
// A private folder for one test, removed with everything in it afterwards,
// and reading back what was written there.

#include <filesystem>
#include <fstream>
#include <sstream>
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

// The whole file's bytes, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace quorvane_agent::testing
