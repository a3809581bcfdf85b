#include "base/runtime.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/duration_text.hpp"
#include "base/runtime_asio.hpp"

namespace quorvane_base {

struct Runtime::Impl : std::enable_shared_from_this<Runtime::Impl> {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      keep_running;
  // Created without threads of its own: our named threads attach to it.
  boost::asio::thread_pool blocking{0};

  // Guards everything below. Threads are started by start() and, for the
  // blocking pool, on demand by work given to it; they are joined only by
  // stop(). Each thread marks itself finished on the way out.
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool started = false;
  bool stopped = false;
  std::vector<std::thread> threads;
  std::vector<bool> finished;

  // The blocking pool grows to `blocking_limit` threads, one more whenever
  // work is queued that no idle thread will take, so an idle program holds
  // no more threads (stacks, allocator arenas) than it has needed. It never
  // shrinks: a child process gets its death signal when the thread that
  // started it ends.
  std::size_t blocking_limit = 0;
  std::size_t blocking_started = 0;
  std::size_t blocking_idle = 0;    // started and not running a task
  std::size_t blocking_queued = 0;  // given to the pool and not begun

  // Starts a named thread running `body`; the caller holds `mutex`.
  void launch(std::string name, std::function<void(Impl&)> body);
  // Starts blocking threads while queued work outnumbers idle threads; the
  // caller holds `mutex`.
  void grow_blocking_pool();
};

namespace {

void name_this_thread(const std::string& name) {
  // Linux keeps 15 characters; our names are shorter.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

// Work given to post() and post_blocking() must not throw; if it does, the
// exception is dropped here rather than ending the whole program.
std::function<void()> guarded(std::function<void()> work) {
  return [work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
  };
}

}  // namespace

Runtime::Runtime() : impl_(std::make_shared<Impl>()) {}

Runtime::~Runtime() { (void)stop(); }

void Runtime::Impl::launch(std::string name, std::function<void(Impl&)> body) {
  const std::size_t index = threads.size();
  // The thread shares ownership of Impl, so one still busy when stop()
  // gives up on it can finish safely after the Runtime is gone.
  std::thread thread([impl = shared_from_this(), index, name, body = std::move(body)] {
    name_this_thread(name);
    body(*impl);
    std::lock_guard done(impl->mutex);
    impl->finished[index] = true;
    impl->finished_changed.notify_all();
  });
  finished.push_back(false);
  threads.push_back(std::move(thread));
}

void Runtime::Impl::grow_blocking_pool() {
  while (!stopped && blocking_queued > blocking_idle && blocking_started < blocking_limit) {
    try {
      launch(fmt::format("blocking-{}", blocking_started), [](Impl& impl) { impl.blocking.attach(); });
    } catch (const std::system_error&) {
      return;  // no thread to be had now: the work waits for a busy one
    }
    ++blocking_started;
    ++blocking_idle;
  }
}

namespace {

// The blocking pool's executor: work given to it is counted, so that the
// pool can start a thread for it when every started thread is busy, and is
// always queued, never run inline in the caller.
class BlockingExecutor {
 public:
  explicit BlockingExecutor(Runtime::Impl* impl) noexcept : impl_(impl) {}

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
    return impl_->blocking;
  }
  static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  BlockingExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <class F>
  void execute(F&& work) const {
    Runtime::Impl* impl = impl_;
    {
      std::lock_guard lock(impl->mutex);
      ++impl->blocking_queued;
      impl->grow_blocking_pool();
    }
    boost::asio::post(impl->blocking, [impl, work = std::decay_t<F>(std::forward<F>(work))]() mutable {
      {
        std::lock_guard lock(impl->mutex);
        --impl->blocking_queued;
        --impl->blocking_idle;
      }
      struct Idle {
        Runtime::Impl* impl;
        ~Idle() {
          std::lock_guard lock(impl->mutex);
          ++impl->blocking_idle;
        }
      } idle_again{impl};
      work();
    });
  }

  friend bool operator==(const BlockingExecutor& a, const BlockingExecutor& b) noexcept {
    return a.impl_ == b.impl_;
  }
  friend bool operator!=(const BlockingExecutor& a, const BlockingExecutor& b) noexcept {
    return a.impl_ != b.impl_;
  }

 private:
  Runtime::Impl* impl_;
};

}  // namespace

Result<void> Runtime::start(std::size_t threads, std::size_t blocking_threads) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) return fail("The runtime has already been started.");
  impl_->started = true;
  impl_->keep_running.emplace(impl_->io.get_executor());
  threads = std::max<std::size_t>(threads, 1);

  for (std::size_t i = 0; i < threads; ++i) {
    impl_->launch(fmt::format("runtime-{}", i), [](Impl& impl) {
      // A handler that throws leaves run(); keep serving the others.
      for (;;) {
        try {
          impl.io.run();
          return;
        } catch (...) {
        }
      }
    });
  }
  // Blocking threads start when work arrives, also for work queued before
  // this start.
  impl_->blocking_limit = std::max<std::size_t>(blocking_threads, 1);
  impl_->grow_blocking_pool();
  return {};
}

Result<void> Runtime::stop(std::chrono::milliseconds bound) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->started || impl_->stopped) return {};
  impl_->stopped = true;
  impl_->keep_running.reset();
  impl_->io.stop();
  impl_->blocking.stop();

  // stop() may be called from one of the runtime's own threads; that one
  // cannot be waited for and is let go instead.
  const auto self = std::this_thread::get_id();
  auto others_finished = [&] {
    for (std::size_t i = 0; i < impl_->threads.size(); ++i) {
      if (!impl_->finished[i] && impl_->threads[i].get_id() != self) return false;
    }
    return true;
  };
  impl_->finished_changed.wait_for(lock, bound, others_finished);

  std::size_t still_busy = 0;
  for (std::size_t i = 0; i < impl_->threads.size(); ++i) {
    std::thread& thread = impl_->threads[i];
    if (impl_->finished[i]) {
      // It has marked itself finished and is only returning.
      lock.unlock();
      thread.join();
      lock.lock();
    } else {
      if (thread.get_id() != self) ++still_busy;
      thread.detach();
    }
  }
  if (still_busy > 0) {
    return fail(fmt::format("{} of the runtime's threads did not stop within {} s.", still_busy,
                            seconds_text(bound)));
  }
  return {};
}

bool Runtime::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->started && !impl_->stopped;
}

void Runtime::post(std::function<void()> work) {
  boost::asio::post(impl_->io, guarded(std::move(work)));
}

void Runtime::post_blocking(std::function<void()> work) {
  BlockingExecutor(impl_.get()).execute(guarded(std::move(work)));
}

boost::asio::any_io_executor runtime_executor(Runtime& runtime) {
  return runtime.impl().io.get_executor();
}

boost::asio::any_io_executor blocking_executor(Runtime& runtime) {
  return BlockingExecutor(&runtime.impl());
}

}  // namespace quorvane_base
