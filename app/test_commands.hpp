#pragma once
// What only test builds carry: commands that the end-to-end tests drive
// (streams, events, slow calls) and a page of the plug-in view scheme that
// tries to call commands. Other builds have none of them.

#include <optional>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib {

std::vector<CommandSpec> test_commands();

// The answer to a plug-in view request that names a test page, else none.
std::optional<quorvane_shell::Response> test_view(std::string_view path);

// True in a test build: its page may show a placeholder in a part's place,
// for the opening benchmark's reference.
bool test_build();

}  // namespace quorvane_lib
