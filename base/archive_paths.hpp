// Names read from an archive, judged before anything is written: whether a
// name stays inside the folder it is unpacked into, whether a link's target
// does, and whether a folder on the way is a link that would lead elsewhere.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvane_base {

// The parts of a slash-separated name, without empty and "." parts.
std::vector<std::string_view> path_parts(std::string_view path);

// A name that stays inside the folder: relative, with no ".." part.
bool stays_inside(std::string_view path);

// A symbolic link at `path` whose target, read from the link's own folder,
// stays inside the tree.
bool link_stays_inside(std::string_view path, std::string_view target);

// No folder on the way to `path` below `root` is a symbolic link, so writing
// `path` cannot land elsewhere. Folders not made yet count as safe: they are
// made fresh as folders.
bool no_link_on_the_way(const std::filesystem::path& root, std::string_view path);

}  // namespace quorvane_base
