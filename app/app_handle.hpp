#pragma once
// What a command body takes from the application rather than from the page:
// the shared states, the way back to the windows (channels and events), the
// shell's resource table, the program's name and version, the shared
// runtime, and asking the program to end or to start again.

#include <functional>
#include <string>

#include "app/states.hpp"

namespace quorvane_base {
class Runtime;
}
namespace quorvane_shell {
class Opener;
}

namespace quorvane_lib {

class Dialogs;
class PageLink;
class ResourceTable;

// The program's names, from its compiled configuration.
struct AppInfo {
  std::string name;        // "Quorvane"
  std::string version;     // "0.1.0"
  std::string identifier;  // "org.quorvane.desktop"
};

struct App {
  States& states;
  PageLink& pages;
  ResourceTable& resources;
  quorvane_base::Runtime& runtime;
  AppInfo info;
  // Ends the event loop with this status (the exit steps then run).
  std::function<void(int)> exit;
  // Ends the event loop and starts the program again with the same arguments.
  std::function<void()> restart;
  // The native dialogs, and the opener that hands web and mail addresses to
  // the desktop (and nothing else). Not owned; they outlive every call.
  // Left out where no command that needs them is called.
  Dialogs* dialogs = nullptr;
  const quorvane_shell::Opener* opener = nullptr;
};

}  // namespace quorvane_lib
