#pragma once
// A lock of one permit that a task can wait for without holding a thread:
// `acquire` hands the permit to a callback (which should post its work to an
// executor), queued in order behind earlier waiters. Threads that may block
// use lock()/try_lock()/unlock() as with a mutex.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvane_lib {

class AsyncLock {
 public:
  // Calls `granted` once this caller holds the permit: at once when it is
  // free, else from the unlock() that hands it over. `granted` must not
  // wait; the permit is released by unlock().
  void acquire(std::function<void()> granted);
  bool try_lock();
  // Waits at most `bound` for the permit; true when it was taken.
  bool try_lock_for(std::chrono::milliseconds bound);
  // Blocks the calling thread until the permit is free.
  void lock();
  // Hands the permit to the first queued callback, else frees it.
  void unlock();

 private:
  std::mutex mutex_;  // guards held_ and waiting_
  std::condition_variable freed_;
  bool held_ = false;
  std::deque<std::function<void()>> waiting_;
};

// Holds the permit until it goes.
class Permit {
 public:
  Permit() = default;
  explicit Permit(AsyncLock& lock) : lock_(&lock) {}
  Permit(Permit&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) {
      release();
      lock_ = other.lock_;
      other.lock_ = nullptr;
    }
    return *this;
  }
  ~Permit() { release(); }
  void release() {
    if (lock_) lock_->unlock();
    lock_ = nullptr;
  }

 private:
  AsyncLock* lock_ = nullptr;
};

}  // namespace quorvane_lib
