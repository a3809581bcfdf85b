#pragma once
// A channel that carries one value from one sender to one receiver. Sending
// never waits; the value is refused (send answers false) once the receiver
// has gone, and a receiver learns when the sender went without sending. A
// receiver either waits on its thread or is called back when the value
// comes or the sender goes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane_agent {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  std::optional<T> value;
  bool sent = false;
  bool sender_gone = false;
  bool receiver_gone = false;
  // Called once, outside the mutex, when the value is sent or the sender goes.
  std::function<void()> ready;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { close(); }

  // True when the receiver is still there to take the value.
  bool send(T value) {
    if (!state_) return false;
    std::function<void()> ready;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || state_->sent) return false;
      state_->value = std::move(value);
      state_->sent = true;
      state_->changed.notify_all();
      ready = std::move(state_->ready);
    }
    if (ready) ready();
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    std::function<void()> ready;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sender_gone) return;
      state_->sender_gone = true;
      state_->changed.notify_all();
      ready = std::move(state_->ready);
    }
    if (ready) ready();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotReceiver() { close(); }

  // The value once sent; none when `timeout` passed first or the sender went
  // without sending (see closed()).
  std::optional<T> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [&] { return state_->sent || state_->sender_gone; });
    if (!state_->value) return std::nullopt;
    std::optional<T> taken = std::move(state_->value);
    state_->value.reset();
    return taken;
  }
  // Calls `ready` once the value is sent or the sender has gone: at once
  // when that has already happened, else on the thread that sends or drops
  // the sender. Replaces an earlier callback.
  void on_ready(std::function<void()> ready) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->sent && !state_->sender_gone) {
        state_->ready = std::move(ready);
        return;
      }
    }
    ready();
  }
  // The value if it has been sent, without waiting.
  std::optional<T> take() {
    std::lock_guard lock(state_->mutex);
    std::optional<T> taken = std::move(state_->value);
    state_->value.reset();
    return taken;
  }
  // The sender went without sending: no value will ever come.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->sender_gone && !state_->sent;
  }

 private:
  void close() {
    if (!state_) return;
    std::function<void()> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      dropped = std::move(state_->ready);
    }
    // `dropped` may hold what owns this receiver: it goes outside the mutex.
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace quorvane_agent
