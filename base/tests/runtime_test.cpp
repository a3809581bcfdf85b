#include "base/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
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

// How many threads of this process have a name starting with `prefix`.
std::size_t threads_named(const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with(prefix)) ++count;
  }
  return count;
}

// A meeting point: `arrive_and_wait` waits (at most 5 s) until `expected`
// have arrived, and answers whether they all did.
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return arrived_ >= expected_; });
  }
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  void wait_for_arrivals(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;  // guards arrived_
  std::condition_variable changed_;
  int expected_;
  int arrived_ = 0;
};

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

// The blocking pool starts its threads when work needs them, up to its
// limit: none at idle, one more whenever all are busy (through post_blocking
// and through coroutines alike), and work beyond the limit waits its turn.
TEST(Runtime, the_blocking_pool_starts_threads_as_work_needs_them) {
  const std::size_t before = threads_named("blocking-");
  Runtime runtime;
  std::promise<std::string> early;
  auto early_name = early.get_future();
  runtime.post_blocking([&] { early.set_value(thread_name()); });
  ASSERT_TRUE(runtime.start(1, 3).ok());
  EXPECT_EQ(get_within(early_name), "blocking-0") << "work given before the start runs after it";
  EXPECT_EQ(threads_named("blocking-") - before, 1u);

  // Three pieces of work that can only finish together.
  Meeting three(3);
  std::promise<bool> first, second;
  auto first_met = first.get_future(), second_met = second.get_future();
  runtime.post_blocking([&] { first.set_value(three.arrive_and_wait()); });
  runtime.post_blocking([&] { second.set_value(three.arrive_and_wait()); });
  std::promise<bool> third;
  auto third_met = third.get_future();
  spawn_detached(runtime, [](Runtime& rt, Meeting& three, std::promise<bool>& third) -> awaitable<void> {
    third.set_value(co_await on_blocking(rt, [&three] { return three.arrive_and_wait(); }));
  }(runtime, three, third));
  EXPECT_TRUE(get_within(first_met));
  EXPECT_TRUE(get_within(second_met));
  EXPECT_TRUE(get_within(third_met));
  EXPECT_EQ(threads_named("blocking-") - before, 3u);

  // A fourth piece while three are busy gets no fourth thread; it runs
  // once one of them is free.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Meeting entered(4);
  std::vector<std::future<void>> done;
  for (int i = 0; i < 4; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    runtime.post_blocking([&entered, released, finished] {
      entered.arrive();
      released.wait_for(5s);
      finished->set_value();
    });
  }
  entered.wait_for_arrivals(3);
  EXPECT_EQ(threads_named("blocking-") - before, 3u);
  release.set_value();
  for (auto& d : done) EXPECT_NO_THROW(get_within(d));
  EXPECT_TRUE(runtime.stop(5s).ok());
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
