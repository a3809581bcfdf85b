#pragma once
// Which of the shell's own commands ("plugin:{area}|{command}") the page may
// call, and from which window. The program's own commands are not decided
// here: they pass only from the program's own pages (see the command gate).

#include <string_view>
#include <vector>

namespace quorvane_shell {

struct Grant {
  std::string_view area;
  std::string_view command;
};

// Every shell command granted to the window "main": the core default sets,
// the updater's default set and the process area's restart.
const std::vector<Grant>& main_window_grant();

// True when `full_name` ("plugin:app|version") is granted to a page of the
// program's own origin in the window `window_label`.
bool shell_command_granted(std::string_view full_name, std::string_view window_label);

}  // namespace quorvane_shell
