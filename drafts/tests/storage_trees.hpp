#pragma once
// Trees for the storage tests: what find(1) counts under a folder, and chains
// of folders deeper than any path the system accepts whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane_drafts::testing {

// The sizes find(1) prints for the files and links under `root`, summed.
inline std::uint64_t find_total(const std::filesystem::path& root) {
  std::string command = "find '" + root.string() + "' -type f,l -printf '%s\\n' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::uint64_t total = 0;
  unsigned long long size = 0;
  while (std::fscanf(pipe, "%llu", &size) == 1) total += size;
  ::pclose(pipe);
  return total;
}

// A chain of `depth` folders "d/d/d/…" under `root` ending in a file "end"
// holding `last_file`, made one level at a time relative to the last, since
// its full path is longer than the system allows.
inline void make_chain(const std::filesystem::path& root, int depth, const std::string& last_file) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = ::openat(fd, "end", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, last_file.data(), last_file.size()), static_cast<ssize_t>(last_file.size()));
  ::close(file);
  ::close(fd);
}

// Removes a chain made by make_chain from the bottom up.
inline void remove_chain(const std::filesystem::path& root, int depth) {
  std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < depth; ++i) fds.push_back(::openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
  ::unlinkat(fds.back(), "end", 0);
  for (int i = depth; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], "d", AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

}  // namespace quorvane_drafts::testing
