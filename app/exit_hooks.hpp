#pragma once
// What the program does when its event loop ends: the assistant's runtime
// is shut down when nobody holds it, then a running Lean set-up is asked to
// stop. Both are bounded so that exit never hangs.

#include <chrono>

#include "app/states.hpp"

namespace quorvane_lib::agent {

// Takes the runtime out of the state when its lock comes free within
// `bound`, shuts it down within `bound` and removes its scratch folder.
void on_exit(AgentState& state, std::chrono::milliseconds bound = std::chrono::seconds(2));

}  // namespace quorvane_lib::agent

namespace quorvane_lib::lean_setup {

// Cancels a running set-up and waits, looking every `poll`, at most
// `bound`, for the set-up to clear its running entry.
void on_exit(LeanSetup& setup, std::chrono::milliseconds poll = std::chrono::milliseconds(50),
             std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace quorvane_lib::lean_setup
