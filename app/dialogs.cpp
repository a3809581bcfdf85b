/*
 * Carries out the dialog interface with the desktop shell. A message box goes to the shell with
 * the caller's callback as it is. The open, save and folder calls each describe a FileChooser and
 * meet in `choose`, which sends the shell's answer through `off_main` before the caller's callback
 * sees it.
 */
#include "app/dialogs.hpp"

namespace quorvane_lib {

namespace {

using quorvane_shell::FileChooser;

class ShellDialogs final : public Dialogs {
 public:
  ShellDialogs(quorvane_shell::Shell& shell, OffMain off_main) : shell_(shell), off_main_(std::move(off_main)) {}

  void message(const std::string& window, const quorvane_shell::MessageBox& box,
               std::function<void(bool)> done) override {
    shell_.message_box(window, box, std::move(done));
  }

  void open_file(const std::string& window, const FileFilter& filter,
                 std::function<void(PickedFile)> done) override {
    choose(window, FileChooser{FileChooser::Mode::Open, "Open", filter.name, filter.extensions, {}}, std::move(done));
  }

  void save_file(const std::string& window, const FileFilter& filter, const std::string& proposed_name,
                 std::function<void(PickedFile)> done) override {
    choose(window, FileChooser{FileChooser::Mode::Save, "Save", filter.name, filter.extensions, proposed_name},
           std::move(done));
  }

  void pick_folder(const std::string& window, const std::string& title,
                   std::function<void(PickedFile)> done) override {
    choose(window, FileChooser{FileChooser::Mode::Folder, title, {}, {}, {}}, std::move(done));
  }

 private:
  void choose(const std::string& window, FileChooser chooser, std::function<void(PickedFile)> done) {
    // The callback holds its own copy of `off_main_` instead of `this`, so an answer that arrives
    // late does not depend on this object still existing.
    shell_.choose_file(window, std::move(chooser),
                       [off_main = off_main_, done = std::move(done)](quorvane_shell::ChosenFile chosen) mutable {
                         off_main([done = std::move(done), chosen = std::move(chosen)]() mutable {
                           done(std::move(chosen));
                         });
                       });
  }

  // Held by reference, so the shell must outlive this object.
  quorvane_shell::Shell& shell_;
  OffMain off_main_;
};

}  // namespace

std::unique_ptr<Dialogs> shell_dialogs(quorvane_shell::Shell& shell, OffMain off_main) {
  return std::make_unique<ShellDialogs>(shell, std::move(off_main));
}

}  // namespace quorvane_lib
