/*
 * Copies the process's variables into a map, so later lookups don't touch the live environment.
 */
#include "base/environment.hpp"

#include <unistd.h>

extern char** environ;

namespace quorvane_base {

Environment process_environment() {
  Environment environment;
  // environ itself can be null, as after clearenv().
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first "=", so "A=b=c" gives A the value "b=c".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    // The first definition wins, as getenv would answer it.
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::optional<std::string> non_empty(const Environment& environment, std::string_view name) {
  // The map's std::less<> lets find take a string_view without building a string.
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace quorvane_base
