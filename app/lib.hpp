#pragma once
// The whole life of the process: start-up in its fixed order, the event
// loop, and the hooks the shell calls at readiness and at exit.

#include <string>
#include <string_view>

#include "app/states.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib {

struct RunOptions {
  bool automation = false;  // let WebKitWebDriver drive the main window
  bool development = false;  // show the development server's page (development builds only)
};

// Never returns while the program runs; answers the exit status.
int run(const RunOptions& options);

// The set-up hook: starts the sweep of the assistant's stale scratch homes
// and records the resource and data folders once for the process.
void setup();

// Once the windows are open, before the page's first command: what start-up
// can leave until the window shows (the updater's look at its install folder).
void on_ready();

// The exit steps, in order: the assistant's runtime, then a Lean set-up.
void on_exit(States& states);

struct App;

// The window-event hook: a destroyed window's label goes to the assistant.
void on_window_event(App& app, const std::string& label, quorvane_shell::WindowEvent event);

// The menu-event hook: a chosen item of the program's own (app/menu.hpp),
// its events sent to "main" and its zoom steps applied there.
void on_menu_event(quorvane_shell::Shell& shell, App& app, std::string_view id);

}  // namespace quorvane_lib
