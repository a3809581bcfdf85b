#pragma once
// An Events object for tests: it records every message it accepts and lets a
// test wait for messages that arrive from other threads.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "agent/events.hpp"

namespace quorvane_agent {

class RecordingEvents : public Events {
 public:
  struct Message {
    std::string label;
    std::string event;
    nlohmann::json payload;
  };

  // Windows start attached; `open` answers has_window.
  void attach(const std::string& label) {
    std::lock_guard lock(mutex_);
    attached_.insert(label);
    open_.insert(label);
  }
  void close(const std::string& label) {
    std::lock_guard lock(mutex_);
    attached_.erase(label);
    open_.erase(label);
  }

  bool to_window(const std::string& label, const std::string& event, nlohmann::json payload) override {
    std::lock_guard lock(mutex_);
    if (!attached_.contains(label)) return false;
    messages_.push_back({label, event, std::move(payload)});
    changed_.notify_all();
    return true;
  }
  bool has_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return open_.contains(label);
  }
  void detach(const std::string& label) override {
    std::lock_guard lock(mutex_);
    attached_.erase(label);
  }

  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The messages with that event name, in arrival order.
  std::vector<Message> named(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<Message> found;
    for (const auto& message : messages_) {
      if (message.event == event) found.push_back(message);
    }
    return found;
  }
  // Waits until at least `count` messages named `event` arrived; false when
  // `timeout` passed first.
  bool wait_for(const std::string& event, std::size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& message : messages_) seen += message.event == event ? 1 : 0;
      return seen >= count;
    });
  }

 private:
  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  std::set<std::string> attached_;
  std::set<std::string> open_;
  std::vector<Message> messages_;
};

}  // namespace quorvane_agent
