#pragma once
// How the assistant's core reaches document windows. The library only holds
// a shared handle; the application decides how a window is reached (its
// implementation sends {"event", "payload"} over the window's channel).

#include <string>

#include <nlohmann/json.hpp>

namespace quorvane_agent {

class Events {
 public:
  virtual ~Events() = default;
  // Delivers one message to the window; true when its channel took it.
  // Must not wait: engine readers call it for every message they route.
  virtual bool to_window(const std::string& label, const std::string& event, nlohmann::json payload) = 0;
  // Whether the application still has an open window of that label.
  virtual bool has_window(const std::string& label) = 0;
  // Drops the window's channel; to_window answers false until one is attached.
  virtual void detach(const std::string& label) = 0;
};

}  // namespace quorvane_agent
