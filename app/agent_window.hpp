#pragma once
// What the assistant hears of a document window that has gone.

#include <string>

#include "app/app_handle.hpp"

namespace quorvane_lib::agent {

// Called by the window-event hook on the GTK thread; returns at once. A
// task waits for the assistant state's permit and, when an assistant runtime
// exists, forgets the window and stops its engine before letting go.
void on_window_destroyed(App& app, const std::string& label);

}  // namespace quorvane_lib::agent
