// Who may call what: program commands only from the program's own marked
// page, shell commands as the grant says, the channel-data fetch from any
// window of the program's page.

#include <gtest/gtest.h>

#include "shell/command_gate.hpp"

namespace quorvane_shell {
namespace {

// The origin handed to the gate as the program's own; the rows that are let through carry exactly
// this text.
constexpr std::string_view kOwn = "quorvane://localhost";

TEST(CommandGate, decides_each_call_from_its_origin_mark_and_window) {
  // The rows vary one accepted call a little at a time. For a program command neither the name nor
  // the window matters: lean_check passes from doc-2, and no_such passes too, since the gate does
  // not know which commands exist. For a plugin: name both matter: app|version is granted in main
  // and refused in doc-2. The channel fetch passes from doc-2 but still needs the program's own
  // origin.
  const struct {
    const char* what;
    const char* name;
    const char* origin;
    const char* window;
    // The worker's row has the right origin and window and differs from the first row only here,
    // so it proves that the origin alone is not enough.
    bool marked;
    Route route;
  } cases[] = {
      {"the page calls a program command", "lean_check", "quorvane://localhost", "main", true, Route::program},
      {"another window calls a program command", "lean_check", "quorvane://localhost", "doc-2", true,
       Route::program},
      {"an unknown name still goes to the dispatcher", "no_such", "quorvane://localhost", "main", true,
       Route::program},
      {"a plug-in view", "lean_check", "kvdview://localhost", "main", true, Route::refused},
      {"the Python runtime's scheme", "lean_check", "kvdpy://localhost", "main", true, Route::refused},
      {"a sandboxed frame", "lean_check", "null", "main", true, Route::refused},
      {"no origin at all", "lean_check", "", "main", true, Route::refused},
      {"a web page", "lean_check", "https://example.org", "main", true, Route::refused},
      {"the development server", "lean_check", "http://localhost:1420", "main", true, Route::refused},
      {"the own origin without the page's mark (a worker)", "lean_check", "quorvane://localhost", "main", false,
       Route::refused},
      {"a granted shell command", "plugin:app|version", "quorvane://localhost", "main", true, Route::shell},
      {"a granted query of the window", "plugin:window|title", "quorvane://localhost", "main", true, Route::shell},
      {"a window setter", "plugin:window|set_title", "quorvane://localhost", "main", true, Route::refused},
      {"the dialog plug-in", "plugin:dialog|message", "quorvane://localhost", "main", true, Route::refused},
      {"the opener plug-in", "plugin:opener|open_url", "quorvane://localhost", "main", true, Route::refused},
      {"the process's exit", "plugin:process|exit", "quorvane://localhost", "main", true, Route::refused},
      {"a granted command from another window", "plugin:app|version", "quorvane://localhost", "doc-2", true,
       Route::refused},
      {"the channel-data fetch from another window", "plugin:__CHANNEL__|fetch", "quorvane://localhost", "doc-2",
       true, Route::shell},
      {"the channel-data fetch from a plug-in view", "plugin:__CHANNEL__|fetch", "kvdview://localhost", "main",
       true, Route::refused},
      {"a granted command from a plug-in view", "plugin:event|listen", "kvdview://localhost", "main", true,
       Route::refused},
  };
  for (const auto& c : cases) {
    // The checks below are the same for each row, so this trace is what tells which one failed.
    SCOPED_TRACE(c.what);
    const auto decision = decide_call(c.name, CallSource{c.origin, c.window, c.marked}, kOwn);
    EXPECT_EQ(decision.route, c.route);
    // The refusal reads the same whatever the reason, origin, mark, window or name: "Command
    // lean_check not allowed by ACL" for each refused lean_check row.
    if (c.route == Route::refused) {
      EXPECT_EQ(decision.refusal, std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace quorvane_shell
