#pragma once
// The wheels of the page's Python runtime that packages need: names resolved
// through the runtime's "pyodide-lock.json", each package after the packages
// it depends on, each once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_plugins::registry {

// One wheel of the runtime to fetch.
struct Wheel {
  std::string package;    // its key in the lock file
  std::string file_name;  // a plain file name
  std::string sha256;     // 64 characters
  bool operator==(const Wheel&) const = default;
};

// Lower case, with "." and "_" each written "-".
std::string normalise_name(std::string_view name);

// The wheels `names` need, dependencies first, each package once, leaving
// out the files `skip` accepts (their dependencies are still resolved).
quorvane_base::Result<std::vector<Wheel>> wheels_for(const nlohmann::json& lock,
                                                     const std::vector<std::string>& names,
                                                     const std::function<bool(const std::string&)>& skip);

}  // namespace quorvane_plugins::registry
