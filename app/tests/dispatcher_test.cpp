// Where command bodies run and how their answers come back: synchronous ones
// on the delivery thread one at a time, asynchronous ones on the runtime or
// its blocking pool, answered as they finish; and the answer slot's rules.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/channels.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/resource_table.hpp"
#include "base/runtime.hpp"

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Answers in the order they arrive, from any thread.
class Answers {
 public:
  Reply slot(const std::string& tag) {
    return Reply(tag, [this, tag](Answer answer) {
      std::lock_guard lock(mutex_);
      order_.push_back(tag + "=" + (answer.ok() ? *answer : answer.message()));
      changed_.notify_all();
    });
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return order_.size() >= count; });
    return order_;
  }

 private:
  std::mutex mutex_;  // guards order_
  std::condition_variable changed_;
  std::vector<std::string> order_;
};

// What a body saw: its thread and when it ran.
struct Run {
  std::string tag;
  std::string thread;
  Clock::time_point start, end;
};

class Recorder {
 public:
  Body sleeping() {
    return plain([this](Call& call) -> Answer {
      Run run{call.command, thread_name(), Clock::now(), {}};
      std::this_thread::sleep_for(std::chrono::milliseconds(call.args.whole("ms")));
      run.end = Clock::now();
      std::lock_guard lock(mutex_);
      runs_.push_back(run);
      return std::to_string(call.args.whole("ms"));
    });
  }
  std::vector<Run> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  std::mutex mutex_;  // guards runs_
  std::vector<Run> runs_;
};

class DispatcherRuns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime.start(2, 2).ok()); }

  Executors executors() {
    return {[this](auto job) { delivery.post(std::move(job)); }, [this](auto job) { runtime.post(std::move(job)); },
            [this](auto job) { runtime.post_blocking(std::move(job)); }};
  }

  quorvane_base::Runtime runtime;
  DeliveryThread delivery;
  Recorder recorder;
  Answers answers;
};

TEST_F(DispatcherRuns, synchronous_commands_run_on_the_delivery_thread_one_at_a_time) {
  Dispatcher dispatcher({{"slow", {{"ms", ArgKind::whole}}, Runs::sync, recorder.sleeping()},
                         {"quick", {{"ms", ArgKind::whole}}, Runs::sync, recorder.sleeping()}},
                        executors(), nullptr);
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(dispatcher.dispatch("slow", {R"({"ms":150})"}, "main", 1, answers.slot("slow")));
  ASSERT_TRUE(dispatcher.dispatch("quick", {R"({"ms":0})"}, "main", 1, answers.slot("quick")));
  EXPECT_EQ(answers.wait_for(2), (std::vector<std::string>{"slow=150", "quick=0"}));
  const auto runs = recorder.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].thread, "delivery");
  EXPECT_EQ(runs[1].thread, "delivery");
  EXPECT_GE(runs[1].start, runs[0].end) << "the second began before the first had answered";
  (void)caller;
}

TEST_F(DispatcherRuns, asynchronous_commands_answer_in_the_order_they_finish) {
  Dispatcher dispatcher({{"wait", {{"ms", ArgKind::whole}}, Runs::pool, recorder.sleeping()},
                         {"tick", {{"ms", ArgKind::whole}}, Runs::async, recorder.sleeping()}},
                        executors(), nullptr);
  ASSERT_TRUE(dispatcher.dispatch("wait", {R"({"ms":300})"}, "main", 1, answers.slot("long")));
  ASSERT_TRUE(dispatcher.dispatch("wait", {R"({"ms":20})"}, "main", 1, answers.slot("short")));
  ASSERT_TRUE(dispatcher.dispatch("tick", {R"({"ms":0})"}, "main", 1, answers.slot("tick")));
  const auto order = answers.wait_for(3);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), "long=300");
  for (const auto& run : recorder.runs()) {
    EXPECT_EQ(run.thread.substr(0, run.tag == "wait" ? 9 : 8), run.tag == "wait" ? "blocking-" : "runtime-")
        << run.tag << " ran on " << run.thread;
  }
}

TEST(Reply, answers_once_and_answers_for_a_body_that_forgot) {
  std::vector<std::string> got;
  {
    Reply reply("draft_read", [&](Answer a) { got.push_back(a.ok() ? *a : a.message()); });
    reply(std::string("1"));
    reply(std::string("2"));
  }
  { Reply forgotten("lean_check", [&](Answer a) { got.push_back(a.message()); }); }
  EXPECT_EQ(got, (std::vector<std::string>{"1", "lean_check ended without an answer."}));
}

TEST(Dispatcher, a_body_that_throws_is_answered_with_what_went_wrong) {
  auto inline_run = [](std::function<void()> job) { job(); };
  Dispatcher dispatcher({{"boom", {}, Runs::sync, plain([](Call&) -> Answer { throw std::runtime_error("oops"); })}},
                        {inline_run, inline_run, inline_run}, nullptr);
  std::string text;
  dispatcher.dispatch("boom", {"{}"}, "main", 1, Reply("boom", [&](Answer a) { text = a.message(); }));
  EXPECT_EQ(text, "boom failed: oops");
}

TEST(Dispatcher, updates_enabled_answers_the_update_switch) {
  for (bool configured : {false, true}) {
    States states(configured);
    PageLink pages([](auto) {}, [](auto&, auto) {});
    ResourceTable resources;
    quorvane_base::Runtime runtime;
    App app{states, pages, resources, runtime, AppInfo{}, [](int) {}, [] {}};
    auto inline_run = [](std::function<void()> job) { job(); };
    Dispatcher dispatcher(command_table(), {inline_run, inline_run, inline_run}, &app);
    std::string text;
    dispatcher.dispatch("updates_enabled", {"{\"ignored\":1}"}, "main", 1,
                        Reply("updates_enabled", [&](Answer a) { text = *a; }));
    EXPECT_EQ(text, configured ? "true" : "false");
  }
}

}  // namespace
}  // namespace quorvane_lib
