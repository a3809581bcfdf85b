/*
 * Judges archive names by their parts. The first checks work on text alone; the last one looks at
 * the disk, so its answer holds only for the folders as they stand at the call.
 */
#include "base/archive_paths.hpp"

#include <sys/stat.h>

#include <string>

namespace quorvane_base {

std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool stays_inside(std::string_view path) {
  if (path.starts_with('/')) return false;
  for (auto part : path_parts(path)) {
    if (part == "..") return false;
  }
  return true;
}

bool link_stays_inside(std::string_view path, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  auto at = path_parts(path);
  if (!at.empty()) at.pop_back();  // the link's folder
  std::size_t depth = at.size();
  for (auto part : path_parts(target)) {
    if (part == "..") {
      // Checked at each step, not on the final depth: for a link at "a/l", the target "../../b/c"
      // ends at depth 1 but has left the tree on the way.
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

bool no_link_on_the_way(const std::filesystem::path& root, std::string_view path) {
  auto parts = path_parts(path);
  std::filesystem::path at = root;
  // Stops before the last part: only the folders leading to the entry are examined, not the entry
  // itself.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= std::string(parts[i]);
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) return true;
    if (S_ISLNK(status.st_mode)) return false;
  }
  return true;
}

}  // namespace quorvane_base
