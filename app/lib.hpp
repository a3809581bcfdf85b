#pragma once
// The whole life of the process: start-up in its fixed order, the event
// loop, and the hooks the shell calls at readiness and at exit.

#include <string>

#include "app/states.hpp"

namespace quorvane_lib {

struct RunOptions {
  bool automation = false;  // let WebKitWebDriver drive the main window
};

// Never returns while the program runs; answers the exit status.
int run(const RunOptions& options);

// The set-up hook: starts the sweep of the assistant's stale scratch homes
// and records the resource and data folders once for the process.
void setup();

// The exit steps, in order: the assistant's runtime, then a Lean set-up.
void on_exit(States& states);

}  // namespace quorvane_lib
