#include "base/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <stdexcept>
#include <string>

#include "base/runtime_asio.hpp"

namespace quorvane_base {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

std::string thread_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

// Waits for a future with a bound, so a fault fails instead of hanging.
template <class T>
T get_within(std::future<T>& future, std::chrono::milliseconds bound = 5000ms) {
  if (future.wait_for(bound) != std::future_status::ready)
    throw std::runtime_error("no answer in time");
  return future.get();
}

TEST(Runtime, blocking_work_runs_off_the_runtime_and_a_coroutine_awaits_it) {
  Runtime runtime;
  ASSERT_TRUE(runtime.start(2, 2).ok());
  struct Seen {
    std::string before, inside, after;
    int answer = 0;
  };
  std::promise<Seen> done;
  auto future = done.get_future();
  spawn_detached(runtime, [](Runtime& rt, std::promise<Seen>& done) -> awaitable<void> {
    Seen seen;
    seen.before = thread_name();
    seen.answer = co_await on_blocking(rt, [&seen] {
      seen.inside = thread_name();
      return 42;
    });
    seen.after = thread_name();
    done.set_value(seen);
  }(runtime, done));

  const Seen seen = get_within(future);
  EXPECT_THAT(seen.before, StartsWith("runtime-"));
  EXPECT_THAT(seen.inside, StartsWith("blocking-"));
  EXPECT_THAT(seen.after, StartsWith("runtime-"));
  EXPECT_EQ(seen.answer, 42);
  EXPECT_TRUE(runtime.stop(5s).ok());
}

TEST(Runtime, exceptions_of_blocking_work_reach_the_awaiting_coroutine) {
  Runtime runtime;
  ASSERT_TRUE(runtime.start(1, 1).ok());
  std::promise<std::string> done;
  auto future = done.get_future();
  spawn_detached(runtime, [](Runtime& rt, std::promise<std::string>& done) -> awaitable<void> {
    try {
      co_await on_blocking(rt, []() -> void { throw std::runtime_error("disk on fire"); });
      done.set_value("no exception");
    } catch (const std::exception& e) {
      done.set_value(std::string(e.what()) + " on " + thread_name());
    }
  }(runtime, done));
  EXPECT_THAT(get_within(future), StartsWith("disk on fire on runtime-"));
}

TEST(Runtime, posted_work_runs_on_its_pool) {
  Runtime runtime;
  ASSERT_TRUE(runtime.start(1, 1).ok());
  std::promise<std::string> on_runtime;
  std::promise<std::string> on_blocking_pool;
  auto runtime_name = on_runtime.get_future();
  auto blocking_name = on_blocking_pool.get_future();
  runtime.post([&] { on_runtime.set_value(thread_name()); });
  runtime.post_blocking([&] { on_blocking_pool.set_value(thread_name()); });
  EXPECT_EQ(get_within(runtime_name), "runtime-0");
  EXPECT_EQ(get_within(blocking_name), "blocking-0");
  // Work that throws is dropped without taking its thread down.
  runtime.post([] { throw std::runtime_error("ignored"); });
  std::promise<void> still_serving;
  auto served = still_serving.get_future();
  runtime.post([&] { still_serving.set_value(); });
  EXPECT_NO_THROW(get_within(served));
}

TEST(Runtime, starts_once_and_stops_within_its_bound) {
  Runtime runtime;
  ASSERT_TRUE(runtime.start(2, 2).ok());
  EXPECT_TRUE(runtime.running());
  EXPECT_EQ(runtime.start(1, 1).message(), "The runtime has already been started.");

  // A blocking task that is still waiting when the runtime stops.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  auto started = entered.get_future();
  runtime.post_blocking([&entered, released] {
    entered.set_value();
    released.wait_for(5s);
  });
  get_within(started);
  EXPECT_EQ(runtime.stop(50ms).message(), "1 of the runtime's threads did not stop within 0.05 s.");
  EXPECT_FALSE(runtime.running());
  EXPECT_TRUE(runtime.stop(50ms).ok()) << "stopping again is harmless";
  release.set_value();
}

}  // namespace
}  // namespace quorvane_base
