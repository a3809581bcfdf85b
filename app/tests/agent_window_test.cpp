// A destroyed document window reaches the assistant without the GTK thread
// ever waiting for the assistant's lock.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/agent_window.hpp"
#include "app/channels.hpp"
#include "app/lib.hpp"
#include "app/resource_table.hpp"
#include "base/runtime.hpp"

namespace quorvane_lib {
namespace {

// Follows a window's destruction from on_window_event to the runtime held in states.agent. The
// stub runtime turns the window_destroyed call into a fulfilled promise, so the future's state
// tells whether the call has come through. The test holds the agent lock while it sends the
// events, sees the wait time out, releases the lock and then receives the label.
class ListeningRuntime : public agent::Runtime {
 public:
  void shutdown(std::chrono::milliseconds) override {}
  std::filesystem::path scratch_folder() const override { return {}; }
  void window_destroyed(const std::string& label) override { heard.set_value(label); }
  std::promise<std::string> heard;
};

TEST(AgentWindow, a_destroyed_window_reaches_the_assistant_once_its_lock_is_free) {
  States states(false);
  PageLink pages([](auto) {}, [](auto&, auto) {});
  ResourceTable resources;
  quorvane_base::Runtime runtime;
  ASSERT_TRUE(runtime.start(1, 1).ok());
  App app{states, pages, resources, runtime, AppInfo{}, [](int) {}, [] {}};
  auto listening = std::make_unique<ListeningRuntime>();
  // The future is taken before the move below, which leaves listening null.
  auto heard = listening->heard.get_future();
  states.agent.runtime = std::move(listening);

  std::unique_lock held(states.agent.lock);  // an assistant command holds it
  on_window_event(app, "doc-2", quorvane_shell::WindowEvent::CloseRequested);
  on_window_event(app, "doc-2", quorvane_shell::WindowEvent::Destroyed);  // returns at once
  EXPECT_EQ(heard.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  held.unlock();
  // The long limit is only a ceiling; the wait ends as soon as the label is set.
  ASSERT_EQ(heard.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(heard.get(), "doc-2");
  (void)runtime.stop();
}

}  // namespace
}  // namespace quorvane_lib
