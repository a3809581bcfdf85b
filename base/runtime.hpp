#pragma once
// The shared asynchronous runtime: one event loop run by a few "runtime-N"
// threads for command bodies and I/O, and a separate blocking pool of
// "blocking-N" threads for work that waits (files, child processes, servers).
// This header keeps Asio out of its users; coroutines use runtime_asio.hpp.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/result.hpp"

namespace quorvane_base {

class Runtime {
 public:
  // Threads of the blocking pool when the caller has no better figure: work
  // there waits on children and servers, so the pool is wider than the CPUs.
  static constexpr std::size_t kDefaultBlockingThreads = 32;

  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops the runtime (see stop) if it still runs.
  ~Runtime();

  // Starts `threads` runtime threads and `blocking_threads` blocking threads
  // (each at least 1); a runtime starts once and fails with "The runtime has
  // already been started." after that.
  Result<void> start(std::size_t threads, std::size_t blocking_threads = kDefaultBlockingThreads);
  // Stops both pools: queued work is dropped, running work finishes. Waits at
  // most `bound` for the threads to end; threads still busy after that are
  // left to end on their own and the answer says how many.
  Result<void> stop(std::chrono::milliseconds bound = std::chrono::seconds(5));
  bool running() const;

  // Runs `work` on a runtime thread. Must not block: use post_blocking.
  void post(std::function<void()> work);
  // Runs `work` on a blocking-pool thread.
  void post_blocking(std::function<void()> work);

  struct Impl;
  // For runtime_asio.hpp, which reaches the Asio objects through it.
  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane_base
