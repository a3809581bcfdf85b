#pragma once
// The native dialogs the commands use: message boxes, and the file dialogs
// of draft import and export with the folder picker beside them. Commands
// see only this interface; `shell_dialogs` carries it out with the desktop
// shell's dialogs, and tests put a scripted double in its place.
//
// Every call returns at once and calls `done` exactly once, with the user's
// answer, however the dialog was closed. No thread waits meanwhile.

#include <functional>
#include <memory>
#include <string>

#include "drafts/transfer.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib {

using quorvane_drafts::FileDialogs;
using quorvane_drafts::FileFilter;
using quorvane_drafts::PickedFile;

class Dialogs : public FileDialogs {
 public:
  // A message box attached to the window `window` (unattached when that
  // window is gone); `done(true)` only for the accepting button.
  virtual void message(const std::string& window, const quorvane_shell::MessageBox& box,
                       std::function<void(bool accepted)> done) = 0;
  // A folder picker with its title, attached like a message box.
  virtual void pick_folder(const std::string& window, const std::string& title,
                           std::function<void(PickedFile)> done) = 0;
};

// Runs work off the GTK thread (the runtime's blocking pool).
using OffMain = std::function<void(std::function<void()>)>;

// The shell's dialogs. Message-box answers are handed on where the shell
// gives them (the GTK thread: answering a call only queues its reply);
// file answers go through `off_main`, as their receivers read and write
// files.
std::unique_ptr<Dialogs> shell_dialogs(quorvane_shell::Shell& shell, OffMain off_main);

}  // namespace quorvane_lib
