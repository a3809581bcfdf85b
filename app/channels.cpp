#include "app/channels.hpp"

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/answer_json.hpp"

namespace quorvane_lib {

namespace {

// The page's bridge defines this receiver; a page without it (not the
// program's own, or not started yet) ignores the call.
constexpr std::string_view kDeliverOpen =
    "window.__QUORVANE_IPC__&&window.__QUORVANE_IPC__.deliver([";
constexpr std::string_view kDeliverClose = "])";

std::string entry(char kind, std::uint64_t channel, std::uint64_t index) {
  return fmt::format("[\"{}\",{},{}]", kind, channel, index);
}

}  // namespace

struct PageLink::Core {
  Schedule schedule;
  Eval eval;
  Limits limits;

  struct Window {
    std::uint64_t page = 0;
    std::vector<std::string> outbox;  // entries as JSON array texts, in order
    std::map<std::string, std::set<std::uint64_t>> listeners;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> held;  // (channel, index)
    std::size_t held_bytes = 0;
  };

  std::mutex mutex;  // guards everything below
  std::map<std::string, Window> windows;
  std::uint64_t last_page = 0;  // page numbers are unique across windows
  bool flush_scheduled = false;
  bool detached = false;

  // The window when `page` is its current page.
  Window* current(const std::string& label, std::uint64_t page) {
    if (detached) return nullptr;
    auto it = windows.find(label);
    if (it == windows.end() || it->second.page != page || page == 0) return nullptr;
    return &it->second;
  }

  // Queues an entry; answers whether a flush must be scheduled (done by the
  // caller once the lock is released, since scheduling from the owning
  // thread runs the flush at once).
  bool queue(Window& window, std::string text) {
    window.outbox.push_back(std::move(text));
    if (flush_scheduled) return false;
    flush_scheduled = true;
    return true;
  }

  void schedule_flush(const std::shared_ptr<Core>& self) {
    schedule([self] { self->flush(); });
  }

  // On the owning thread: every outbox leaves as scripts of at most
  // batch_max bytes, each window's entries in their order.
  void flush() {
    std::vector<std::pair<std::string, std::vector<std::string>>> batches;
    {
      std::lock_guard lock(mutex);
      flush_scheduled = false;
      if (detached) return;
      for (auto& [label, window] : windows) {
        if (!window.outbox.empty()) batches.emplace_back(label, std::move(window.outbox));
        window.outbox.clear();
      }
    }
    for (auto& batch : batches) {
      const std::string& label = batch.first;
      std::string script;
      auto send = [&] {
        script += kDeliverClose;
        eval(label, std::move(script));
        script.clear();
      };
      for (auto& text : batch.second) {
        if (!script.empty() && script.size() + text.size() > limits.batch_max) send();
        if (script.empty()) {
          script += kDeliverOpen;
        } else {
          script += ',';
        }
        script += text;
      }
      if (!script.empty()) send();
    }
  }
};

struct ChannelSender::State {
  std::shared_ptr<PageLink::Core> core;
  std::string label;
  std::uint64_t page = 0;
  std::uint64_t channel = 0;
  std::mutex mutex;  // guards next: indexes are given in the order messages are queued
  std::uint64_t next = 0;

  // The closing message follows every message sent; nothing is sent when
  // the page is gone.
  ~State() {
    bool schedule = false;
    {
      std::lock_guard lock(core->mutex);
      if (auto* window = core->current(label, page)) {
        schedule = core->queue(*window, entry('c', channel, next));
      }
    }
    if (schedule) core->schedule_flush(core);
  }
};

bool ChannelSender::send(const nlohmann::json& message) const {
  return send_text(json::compact(message));
}

bool ChannelSender::send(const nlohmann::ordered_json& message) const {
  return send_text(json::compact(message));
}

bool ChannelSender::send_text(std::string json_text) const {
  if (!state_) return false;
  std::lock_guard order(state_->mutex);
  auto& core = *state_->core;
  bool schedule = false;
  {
    std::lock_guard lock(core.mutex);
    auto* window = core.current(state_->label, state_->page);
    if (!window) return false;
    const std::uint64_t index = state_->next;
    std::string text;
    if (json_text.size() > core.limits.inline_max) {
      if (window->held_bytes + json_text.size() > core.limits.held_max) return false;
      window->held_bytes += json_text.size();
      window->held[{state_->channel, index}] = std::move(json_text);
      text = entry('f', state_->channel, index);
    } else {
      text = fmt::format("[\"m\",{},{},{}]", state_->channel, index, json_text);
    }
    schedule = core.queue(*window, std::move(text));
    ++state_->next;
  }
  if (schedule) core.schedule_flush(state_->core);
  return true;
}

bool ChannelSender::open() const {
  if (!state_) return false;
  std::lock_guard lock(state_->core->mutex);
  return state_->core->current(state_->label, state_->page) != nullptr;
}

std::uint64_t ChannelSender::id() const { return state_ ? state_->channel : 0; }

// ---------------------------------------------------------------- PageLink

PageLink::PageLink(Schedule schedule, Eval eval) : PageLink(std::move(schedule), std::move(eval), Limits{}) {}

PageLink::PageLink(Schedule schedule, Eval eval, Limits limits) : core_(std::make_shared<Core>()) {
  core_->schedule = std::move(schedule);
  core_->eval = std::move(eval);
  core_->limits = limits;
}

PageLink::~PageLink() { detach(); }

std::uint64_t PageLink::page_started(const std::string& label) {
  std::lock_guard lock(core_->mutex);
  auto& window = core_->windows[label];
  window = Core::Window{};
  window.page = ++core_->last_page;
  return window.page;
}

void PageLink::window_destroyed(const std::string& label) {
  std::lock_guard lock(core_->mutex);
  core_->windows.erase(label);
}

std::uint64_t PageLink::page_of(const std::string& label) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->windows.find(label);
  return it == core_->windows.end() ? 0 : it->second.page;
}

void PageLink::detach() {
  std::lock_guard lock(core_->mutex);
  core_->detached = true;
  core_->windows.clear();
}

ChannelSender PageLink::sender(const std::string& label, std::uint64_t page, std::uint64_t channel) {
  auto state = std::make_shared<ChannelSender::State>();
  state->core = core_;
  state->label = label;
  state->page = page;
  state->channel = channel;
  return ChannelSender(std::move(state));
}

void PageLink::listen(const std::string& label, std::uint64_t page, const std::string& event,
                      std::uint64_t handler) {
  std::lock_guard lock(core_->mutex);
  if (auto* window = core_->current(label, page)) window->listeners[event].insert(handler);
}

void PageLink::unlisten(const std::string& label, std::uint64_t page, const std::string& event,
                        std::uint64_t handler) {
  std::lock_guard lock(core_->mutex);
  auto* window = core_->current(label, page);
  if (!window) return;
  auto it = window->listeners.find(event);
  if (it == window->listeners.end()) return;
  it->second.erase(handler);
  if (it->second.empty()) window->listeners.erase(it);
}

bool PageLink::emit_to(const std::string& label, const std::string& event,
                       const nlohmann::json& payload) {
  std::string text = "[\"e\",";
  json::write_string(text, event);
  text += ',';
  json::write_compact(text, payload);
  text += ']';
  bool schedule = false;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->detached) return false;
    auto it = core_->windows.find(label);
    if (it == core_->windows.end() || !it->second.listeners.contains(event)) return false;
    schedule = core_->queue(it->second, std::move(text));
  }
  if (schedule) core_->schedule_flush(core_);
  return true;
}

std::size_t PageLink::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& [label, window] : core_->windows) labels.push_back(label);
  }
  std::size_t reached = 0;
  for (const auto& label : labels) reached += emit_to(label, event, payload) ? 1 : 0;
  return reached;
}

quorvane_base::Result<std::string> PageLink::fetch_held(const std::string& label, std::uint64_t channel,
                                                        std::uint64_t index) {
  std::lock_guard lock(core_->mutex);
  auto it = core_->windows.find(label);
  if (it != core_->windows.end()) {
    auto& window = it->second;
    auto held = window.held.find({channel, index});
    if (held != window.held.end()) {
      std::string text = std::move(held->second);
      window.held.erase(held);
      window.held_bytes -= text.size();
      return text;
    }
  }
  return quorvane_base::fail("That channel message is no longer held.");
}

}  // namespace quorvane_lib
