#include "shell/command_gate.hpp"

#include <fmt/format.h>

#include "shell/permissions.hpp"

namespace quorvane_shell {

GateDecision decide_call(std::string_view name, const CallSource& source, std::string_view own_origin) {
  auto refuse = [&] {
    return GateDecision{Route::refused, fmt::format("Command {} not allowed by ACL", name)};
  };
  const bool own_page = source.page_marked && !own_origin.empty() && source.origin == own_origin;
  if (!own_page) return refuse();
  if (name.starts_with("plugin:")) {
    if (name == kChannelFetch) return GateDecision{Route::shell, {}};
    if (shell_command_granted(name, source.window_label)) return GateDecision{Route::shell, {}};
    return refuse();
  }
  return GateDecision{Route::program, {}};
}

}  // namespace quorvane_shell
