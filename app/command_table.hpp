#pragma once
// The program's commands: every name the page may call, its arguments in
// reading order, where its body runs and the body itself.

#include <vector>

#include "app/dispatcher.hpp"

namespace quorvane_lib {

// The 77 commands of the page's protocol.
std::vector<CommandSpec> command_table();

// Commands that only test builds carry (streams, events and slow calls that
// the end-to-end tests drive); empty in other builds.
std::vector<CommandSpec> test_commands();

}  // namespace quorvane_lib
