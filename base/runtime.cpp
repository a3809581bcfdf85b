#include "base/runtime.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/duration_text.hpp"
#include "base/runtime_asio.hpp"

namespace quorvane_base {

struct Runtime::Impl {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      keep_running;
  // Created without threads of its own: our named threads attach to it.
  boost::asio::thread_pool blocking{0};

  // Guards everything below. Threads are started and joined only by
  // start() and stop(); each thread marks itself finished on the way out.
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool started = false;
  bool stopped = false;
  std::vector<std::thread> threads;
  std::vector<bool> finished;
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

Result<void> Runtime::start(std::size_t threads, std::size_t blocking_threads) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) return fail("The runtime has already been started.");
  impl_->started = true;
  impl_->keep_running.emplace(impl_->io.get_executor());
  threads = std::max<std::size_t>(threads, 1);
  blocking_threads = std::max<std::size_t>(blocking_threads, 1);

  auto launch = [this](std::string name, auto body) {
    const std::size_t index = impl_->threads.size();
    impl_->finished.push_back(false);
    // The thread shares ownership of Impl, so one still busy when stop()
    // gives up on it can finish safely after the Runtime is gone.
    impl_->threads.emplace_back([impl = impl_, index, name = std::move(name), body] {
      name_this_thread(name);
      body(*impl);
      std::lock_guard done(impl->mutex);
      impl->finished[index] = true;
      impl->finished_changed.notify_all();
    });
  };
  for (std::size_t i = 0; i < threads; ++i) {
    launch(fmt::format("runtime-{}", i), [](Impl& impl) {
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
  for (std::size_t i = 0; i < blocking_threads; ++i) {
    launch(fmt::format("blocking-{}", i), [](Impl& impl) { impl.blocking.attach(); });
  }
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
  boost::asio::post(impl_->blocking, guarded(std::move(work)));
}

boost::asio::any_io_executor runtime_executor(Runtime& runtime) {
  return runtime.impl().io.get_executor();
}

boost::asio::any_io_executor blocking_executor(Runtime& runtime) {
  return runtime.impl().blocking.get_executor();
}

}  // namespace quorvane_base
