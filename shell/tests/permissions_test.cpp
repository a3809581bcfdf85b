/*
 * Checks the list of shell commands granted to the main window, and the decision made for a full
 * command name asked from a given window.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/permissions.hpp"

namespace {

using quorvane_shell::shell_command_granted;

TEST(Permissions, the_main_window_is_granted_the_default_sets_restart_and_updates) {
  std::set<std::string> names;
  for (const auto& g : quorvane_shell::main_window_grant()) {
    names.insert("plugin:" + std::string(g.area) + "|" + std::string(g.command));
  }
  // The set drops repeats, so its size matching the list's proves there are none. The number is
  // fixed on purpose: granting or withdrawing a command must change it here too.
  EXPECT_EQ(names.size(), 97u);
  EXPECT_EQ(names.size(), quorvane_shell::main_window_grant().size()) << "no command twice";
}

TEST(Permissions, calls_are_decided_by_name_and_window) {
  struct Case {
    const char* name;
    const char* window;
    bool granted;
  };
  // A command granted in main is refused in another window and in an unnamed one. The last rows
  // are malformed names: no command, no area, no plugin: prefix, and a second bar.
  const Case cases[] = {
      {"plugin:window|title", "main", true},
      {"plugin:app|version", "main", true},
      {"plugin:event|listen", "main", true},
      {"plugin:resources|close", "main", true},
      {"plugin:process|restart", "main", true},
      {"plugin:updater|download_and_install", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:dialog|message", "main", false},
      {"plugin:opener|open_url", "main", false},
      {"plugin:process|exit", "main", false},
      {"plugin:app|version", "doc-1", false},
      {"plugin:event|listen", "", false},
      {"plugin:app|", "main", false},
      {"plugin:|version", "main", false},
      {"app|version", "main", false},
      {"plugin:app|version|x", "main", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_command_granted(c.name, c.window), c.granted) << c.name << " in " << c.window;
  }
}

}  // namespace
