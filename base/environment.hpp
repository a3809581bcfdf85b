#pragma once
// Environment variables as a value: what a child process is given, and what
// the folder resolvers read (tests hand them their own).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_base {

using Environment = std::map<std::string, std::string, std::less<>>;

// A copy of this process's environment, taken now.
Environment process_environment();

// The variable's value when it is set and not empty.
std::optional<std::string> non_empty(const Environment& environment, std::string_view name);

}  // namespace quorvane_base
