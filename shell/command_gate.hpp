#pragma once
// The gate in front of every command call, decided before anything runs.
//
// Commands pass only from the program's own page: a call must come from the
// program's origin and carry the mark that the shell gives the top page of
// each of its windows. Pages of the program's other schemes (plug-in views
// in `kvdview`, the Python runtime's files in `kvdpy`) hold foreign HTML
// and scripts, and workers (the Python runtime runs in one) never hold the
// mark: their calls are refused like those of any other origin.
//
// Of the shell's own commands ("plugin:{area}|{command}") only those granted
// to the calling window pass (see permissions.hpp), and the channel-data
// fetch from any window; every other name goes to the program's dispatcher.

#include <string>
#include <string_view>

namespace quorvane_shell {

// The shell command with which the page fetches a channel message that was
// too large to send inline.
inline constexpr std::string_view kChannelFetch = "plugin:__CHANNEL__|fetch";

struct CallSource {
  std::string_view origin;        // the Origin header, empty when none was sent
  std::string_view window_label;  // the calling window, empty when unknown
  bool page_marked = false;       // the call carried this run's page mark
};

enum class Route {
  program,  // to the dispatcher
  shell,    // to the shell's own command
  refused,  // answered with the refusal text
};

struct GateDecision {
  Route route;
  std::string refusal;  // "Command {} not allowed by ACL" when refused
};

// `own_origin` is the program's own, "quorvane://localhost".
GateDecision decide_call(std::string_view name, const CallSource& source, std::string_view own_origin);

}  // namespace quorvane_shell
