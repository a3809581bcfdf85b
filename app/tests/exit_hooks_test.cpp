#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/exit_hooks.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeRuntime : public quorvane_lib::agent::Runtime {
 public:
  FakeRuntime(std::chrono::milliseconds takes, std::atomic<int>* shutdowns)
      : takes_(takes), shutdowns_(shutdowns) {}
  void shutdown(std::chrono::milliseconds) override {
    std::this_thread::sleep_for(takes_);
    ++*shutdowns_;
  }
  std::filesystem::path scratch_folder() const override { return {}; }

 private:
  std::chrono::milliseconds takes_;
  std::atomic<int>* shutdowns_;
};

TEST(ExitHooks, with_nothing_running_exit_returns_at_once) {
  quorvane_lib::agent::AgentState agent;
  quorvane_lib::lean_setup::LeanSetup setup;
  auto start = Clock::now();
  quorvane_lib::agent::on_exit(agent, 2s);
  quorvane_lib::lean_setup::on_exit(setup, 50ms, 5s);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(ExitHooks, the_assistant_is_shut_down_only_when_its_lock_is_free) {
  std::atomic<int> shutdowns = 0;
  quorvane_lib::agent::AgentState agent;
  agent.runtime = std::make_unique<FakeRuntime>(0ms, &shutdowns);
  {
    std::lock_guard held(agent.lock);
    std::thread([&] { quorvane_lib::agent::on_exit(agent, 50ms); }).join();
  }
  EXPECT_EQ(shutdowns, 0);
  EXPECT_NE(agent.runtime, nullptr);

  quorvane_lib::agent::on_exit(agent, 50ms);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(agent.runtime, nullptr);
}

TEST(ExitHooks, the_exit_waits_within_its_bound_for_a_closing_window_to_let_go) {
  std::atomic<int> shutdowns = 0;
  quorvane_lib::agent::AgentState agent;
  agent.runtime = std::make_unique<FakeRuntime>(0ms, &shutdowns);
  agent.lock.lock();  // the last window's engine is being stopped
  std::thread closing([&] {
    std::this_thread::sleep_for(50ms);
    agent.lock.unlock();
  });
  quorvane_lib::agent::on_exit(agent, 2s);
  closing.join();
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(agent.runtime, nullptr);
}

TEST(ExitHooks, a_slow_assistant_shutdown_holds_the_exit_only_for_its_bound) {
  std::atomic<int> shutdowns = 0;
  quorvane_lib::agent::AgentState agent;
  agent.runtime = std::make_unique<FakeRuntime>(400ms, &shutdowns);
  auto start = Clock::now();
  quorvane_lib::agent::on_exit(agent, 30ms);
  EXPECT_LT(Clock::now() - start, 300ms);
  std::this_thread::sleep_for(500ms);  // let the left-behind shutdown finish
  EXPECT_EQ(shutdowns, 1);
}

TEST(ExitHooks, a_lean_set_up_is_cancelled_and_awaited_within_the_bound) {
  quorvane_lib::lean_setup::LeanSetup setup;
  auto cancel = std::make_shared<quorvane_lean::install::Cancel>();
  setup.running = cancel;
  // A set-up that notices its flag and clears its running entry.
  std::thread worker([&] {
    while (!cancel->is_cancelled()) std::this_thread::sleep_for(1ms);
    std::lock_guard lock(setup.mutex);
    setup.running.reset();
  });
  auto start = Clock::now();
  quorvane_lib::lean_setup::on_exit(setup, 5ms, 2s);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_TRUE(cancel->is_cancelled());
  worker.join();

  // One that ignores its flag: the exit goes on when the bound has passed.
  setup.running = std::make_shared<quorvane_lean::install::Cancel>();
  start = Clock::now();
  quorvane_lib::lean_setup::on_exit(setup, 5ms, 60ms);
  auto took = Clock::now() - start;
  EXPECT_GE(took, 60ms);
  EXPECT_LT(took, 1s);
}

}  // namespace
