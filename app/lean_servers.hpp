#pragma once
// The registry of running Lean servers (LeanServers in app/states.hpp: its
// get and clear live in lean_servers.cpp) and the rule of Lean names.

#include <string_view>

#include "app/states.hpp"

namespace quorvane_lib {

// True when `text` is a Lean declaration or module name: "."-separated
// parts, none empty, each starting with a letter (ASCII or Unicode
// alphabetic) or "_", going on with letters, Unicode numbers, "_", "'", "!",
// "?" or the subscript digits ₀ to ₉.
bool is_lean_name(std::string_view text);

}  // namespace quorvane_lib
