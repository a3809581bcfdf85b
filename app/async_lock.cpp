#include "app/async_lock.hpp"

#include <utility>

namespace quorvane_lib {

void AsyncLock::acquire(std::function<void()> granted) {
  {
    std::lock_guard lock(mutex_);
    if (held_) {
      waiting_.push_back(std::move(granted));
      return;
    }
    held_ = true;
  }
  granted();
}

bool AsyncLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

bool AsyncLock::try_lock_for(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, bound, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

void AsyncLock::lock() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !held_; });
  held_ = true;
}

void AsyncLock::unlock() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      held_ = false;
      freed_.notify_one();
      return;
    }
    // The permit passes straight to the next waiter: it stays held.
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  next();
}

}  // namespace quorvane_lib
