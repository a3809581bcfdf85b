#pragma once
// The way from the core back to the pages: per-call channels and window
// events, delivered by evaluating one small script call in the window.
//
// Everything bound for one window goes through that window's outbox, in the
// order it was given, and leaves in batches: one script per batch, run on
// the thread that owns the windows (the GTK thread). A channel message
// larger than the inline limit stays here and the page fetches it with the
// shell's channel-data fetch; the page's bridge puts every channel's
// messages back in their numbered order before its callback sees them.
//
// A window's page may be replaced (a reload) or the window destroyed; what
// was made for the old page (its channels, its listeners, messages held for
// it) ends with it, and a sender then reports that the window no longer
// takes its messages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_lib {

class PageLink;

// Sends one channel's messages to the page that made it. Copyable and
// thread-safe; it may outlive the call that made it. When the last copy
// goes, the page receives the channel's closing message after every message
// sent before it.
class ChannelSender {
 public:
  ChannelSender() = default;  // sends nowhere

  // Queues `message` for the page; false when the window no longer takes
  // it (destroyed, its page replaced, or too much held unread).
  bool send(const nlohmann::json& message) const;
  bool send(const nlohmann::ordered_json& message) const;
  // The same with the message already written as compact JSON text.
  bool send_text(std::string json_text) const;
  // Whether the window would still take a message now.
  bool open() const;
  std::uint64_t id() const;

 private:
  friend class PageLink;
  struct State;
  explicit ChannelSender(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class PageLink {
 public:
  // `schedule` runs work on the thread that owns the windows; `eval` runs a
  // script in a window's page and is called only from scheduled work.
  using Schedule = std::function<void(std::function<void()>)>;
  using Eval = std::function<void(const std::string& label, std::string script)>;

  struct Limits {
    std::size_t inline_max = 64 * 1024;     // larger channel messages are fetched by the page
    std::size_t batch_max = 1024 * 1024;    // bytes of messages per script
    std::size_t held_max = 256u << 20;      // bytes held unread per window
  };

  PageLink(Schedule schedule, Eval eval);
  PageLink(Schedule schedule, Eval eval, Limits limits);
  ~PageLink();
  PageLink(const PageLink&) = delete;
  PageLink& operator=(const PageLink&) = delete;

  // The shell reports each window's life: a new page has started in the
  // window (answers the page's number), or the window is gone.
  std::uint64_t page_started(const std::string& label);
  void window_destroyed(const std::string& label);
  // The number of the window's current page; 0 when there is none.
  std::uint64_t page_of(const std::string& label) const;
  // From now on nothing more is sent (the windows are going away).
  void detach();

  // A sender for channel `channel` of page `page` in window `label`.
  ChannelSender sender(const std::string& label, std::uint64_t page, std::uint64_t channel);

  // Events: the page's listeners by event name. An event reaches a window
  // only while its current page listens to it.
  void listen(const std::string& label, std::uint64_t page, const std::string& event,
              std::uint64_t handler);
  void unlisten(const std::string& label, std::uint64_t page, const std::string& event,
                std::uint64_t handler);
  // True when the window's page listens to `event` and the event was queued.
  bool emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  // To every window whose page listens; answers how many.
  std::size_t emit(const std::string& event, const nlohmann::json& payload);

  // A message held for the page to fetch, handed over once; fails with
  // "That channel message is no longer held." when there is none.
  quorvane_base::Result<std::string> fetch_held(const std::string& label, std::uint64_t channel,
                                                std::uint64_t index);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace quorvane_lib
