#include "app/agent_window.hpp"

#include "base/runtime.hpp"

namespace quorvane_lib::agent {

void on_window_destroyed(App& app, const std::string& label) {
  // The lock may be held by a long assistant command; the GTK thread never
  // waits for it.
  AgentState& state = app.states.agent;
  app.runtime.post_blocking([&state, label] {
    std::lock_guard lock(state.lock);
    if (state.runtime) state.runtime->window_destroyed(label);
  });
}

}  // namespace quorvane_lib::agent
