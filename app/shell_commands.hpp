#pragma once
// The shell's own commands that the page calls ("plugin:{area}|{command}"):
// event listening, closing resources, the program's name and version, the
// channel-data fetch and the restart. The gate has already decided that the
// calling page may call them; a granted name that is not built here answers
// "{name} is not supported on this platform.".

#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"

namespace quorvane_lib {

std::vector<CommandSpec> shell_command_table();

// The answer to a shell command that passed the gate but has no body here.
std::string not_supported_text(std::string_view name);

}  // namespace quorvane_lib
