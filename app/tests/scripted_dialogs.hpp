#pragma once
// A scripted stand-in for the native dialogs: it records every dialog a
// command asks for, in order, and keeps it open until the test closes it
// with an answer, as a user would. Dialogs may be asked for from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/dialogs.hpp"

namespace quorvane_lib::testing {

class ScriptedDialogs final : public Dialogs {
 public:
  // What a dialog showed.
  struct Shown {
    std::string kind;  // "message", "open", "save" or "folder"
    std::string window;
    quorvane_shell::MessageBox box;  // a message box
    FileFilter filter;               // open and save
    std::string name;                // save: the proposed name; folder: the title
  };

  void message(const std::string& window, const quorvane_shell::MessageBox& box,
               std::function<void(bool)> done) override {
    add(Open{{"message", window, box, {}, {}}, std::move(done), {}});
  }
  void open_file(const std::string& window, const FileFilter& filter,
                 std::function<void(PickedFile)> done) override {
    add(Open{{"open", window, {}, filter, {}}, {}, std::move(done)});
  }
  void save_file(const std::string& window, const FileFilter& filter, const std::string& proposed_name,
                 std::function<void(PickedFile)> done) override {
    add(Open{{"save", window, {}, filter, proposed_name}, {}, std::move(done)});
  }
  void pick_folder(const std::string& window, const std::string& title,
                   std::function<void(PickedFile)> done) override {
    add(Open{{"folder", window, {}, {}, title}, {}, std::move(done)});
  }

  // The oldest dialog still open, once one is (waits up to 5 s).
  Shown showing() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !open_.empty(); })) {
      throw std::runtime_error("no dialog was shown");
    }
    return open_.front().shown;
  }

  std::size_t open_count() {
    std::lock_guard lock(mutex_);
    return open_.size();
  }

  // Closes the oldest message box: `accepted` for its accepting button,
  // false for any other way of closing it.
  void close_message(bool accepted) { take().message_done(accepted); }
  // Closes the oldest file dialog with a pick, a cancel (no path) or the
  // dialog layer's failure.
  void close_file(PickedFile picked) { take().file_done(std::move(picked)); }

 private:
  struct Open {
    Shown shown;
    std::function<void(bool)> message_done;
    std::function<void(PickedFile)> file_done;
  };

  void add(Open open) {
    {
      std::lock_guard lock(mutex_);
      open_.push_back(std::move(open));
    }
    changed_.notify_all();
  }

  Open take() {
    showing();
    std::lock_guard lock(mutex_);
    Open open = std::move(open_.front());
    open_.pop_front();
    return open;
  }

  std::mutex mutex_;  // guards open_
  std::condition_variable changed_;
  std::deque<Open> open_;
};

}  // namespace quorvane_lib::testing
