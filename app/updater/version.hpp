#pragma once
// Release versions as the update service names them: semantic versions
// ("1.2.3", "1.0.0-rc.1", "1.2.3+build.5"), ordered by their precedence, so
// a pre-release comes before its release and build data counts for nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quorvane_updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

  // The version, or "{text} is not a version (like 1.2.3)." for anything
  // else, the empty text included.
  static quorvane_base::Result<Version> parse(std::string_view text);
};

// Below zero when `a` comes before `b`, zero when they are the same release
// (build data ignored), above zero when `a` comes after.
int compare(const Version& a, const Version& b);

}  // namespace quorvane_updater
