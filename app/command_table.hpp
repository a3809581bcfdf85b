#pragma once
// The program's commands: every name the page may call, its arguments in
// reading order, where its body runs and the body itself.

#include <vector>

#include "app/dispatcher.hpp"

namespace quorvane_lib {

// The 77 commands of the page's protocol.
std::vector<CommandSpec> command_table();

}  // namespace quorvane_lib
