#include <gtest/gtest.h>

#include <future>

#include "agent/acp_awaitable.hpp"
#include "fake_engine.hpp"

namespace {

using nlohmann::json;
using quorvane_agent::testing::prompt_params;
using quorvane_agent::testing::RunningEngine;

quorvane_base::awaitable<void> prompt_twice(quorvane_agent::acp::Client* client, std::string session,
                                            std::promise<json>* done) {
  auto first = co_await quorvane_agent::acp::request(*client, "session/prompt", prompt_params(session, "one"));
  auto second = co_await quorvane_agent::acp::request(*client, "session/prompt", prompt_params(session, "two"));
  done->set_value(json::array({first.ok() ? first.value()["echo"] : json(first.message()),
                               second.ok() ? second.value()["echo"] : json(second.message())}));
}

TEST(AcpAwaitable, a_coroutine_on_the_runtime_awaits_the_engines_answers) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  quorvane_base::Runtime runtime;
  ASSERT_TRUE(runtime.start(2, 1).ok());
  std::promise<json> done;
  auto finished = done.get_future();
  quorvane_base::spawn_detached(runtime, prompt_twice(engine.client.get(), engine.session, &done));
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(finished.get(), json::array({"one", "two"}));
  EXPECT_TRUE(runtime.stop().ok());
}

}  // namespace
