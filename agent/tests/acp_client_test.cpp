#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <thread>
#include <vector>

#include "agent/acp.hpp"
#include "base/child_process.hpp"
#include "fake_engine.hpp"

namespace {

using nlohmann::json;
using quorvane_agent::testing::ask;
using quorvane_agent::testing::prompt_params;
using quorvane_agent::testing::RunningEngine;
using quorvane_agent::testing::wait_gone;

TEST(AcpClient, starts_the_engine_with_exactly_its_environment_and_folder) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  std::map<std::string, std::string> expected;
  for (const auto& [name, value] : quorvane_agent::home::env(engine.home, engine.token, 64000)) {
    expected[name] = value;
  }
  std::map<std::string, std::string> seen = engine.initialized["fake"]["env"];
  seen.erase("PWD");  // set by the wrapper's shell, not by us
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(engine.initialized["fake"]["cwd"], quorvane_agent::home::work_dir().string());
  EXPECT_EQ(engine.session, "fake-1");
  EXPECT_EQ(quorvane_agent::session_of(*engine.client, "main"), engine.session);
  EXPECT_EQ(quorvane_agent::session_of(*engine.client, "side"), std::nullopt);
}

TEST(AcpClient, routes_updates_to_the_owning_window_only) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  const auto result = ask(*engine.client, "session/prompt", prompt_params(engine.session, "update"));
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ((*result)["stopReason"], "end_turn");
  // The reply comes after the updates on the same stream, so both are in.
  const auto updates = engine.events->named("agent-update");
  ASSERT_EQ(updates.size(), 1u) << "the update for a session nobody owns is dropped";
  EXPECT_EQ(updates[0].label, "main");
  EXPECT_EQ(updates[0].payload["sessionId"], engine.session);
  EXPECT_EQ(updates[0].payload["update"]["content"]["text"], "hello");
}

TEST(AcpClient, permission_questions_go_to_the_window_and_its_answer_back_to_the_engine) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  struct Case {
    std::optional<std::string> option;
    json outcome;
  };
  const Case cases[] = {
      {"allow", {{"outcome", "selected"}, {"optionId", "allow"}}},
      {std::nullopt, {{"outcome", "cancelled"}}},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    std::promise<quorvane_base::Result<json>> reply;
    auto answered = reply.get_future();
    engine.client->request("session/prompt", prompt_params(engine.session, "permission"),
                           [&](quorvane_base::Result<json> result) { reply.set_value(std::move(result)); });
    ASSERT_TRUE(engine.events->wait_for("agent-permission", ++asked));
    const auto question = engine.events->named("agent-permission").back();
    EXPECT_EQ(question.label, "main");
    EXPECT_EQ(question.payload["params"]["options"][0]["optionId"], "allow");
    const std::string request_id = question.payload["requestId"];

    ASSERT_TRUE(engine.client->answer_permission(request_id, c.option).ok());
    const auto twice = engine.client->answer_permission(request_id, "deny");
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.message(), "That request was already answered.");
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto result = answered.get();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ((*result)["permission"], (json{{"outcome", c.outcome}}));
  }

  // Ids: initialize 1, session/new 2, first prompt 3 with its question p4,
  // second prompt 5 with p6; the next request is 7.
  EXPECT_EQ(engine.events->named("agent-permission")[0].payload["requestId"], "p4");
  const auto echo = ask(*engine.client, "session/prompt", prompt_params(engine.session, "hi"));
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ((*echo)["requestId"], 7);

  // A question for a session no window owns is cancelled at once, unseen.
  const auto foreign = ask(*engine.client, "session/prompt", prompt_params(engine.session, "permission-foreign"));
  ASSERT_TRUE(foreign.ok());
  EXPECT_EQ((*foreign)["permission"], (json{{"outcome", {{"outcome", "cancelled"}}}}));
  EXPECT_EQ(engine.events->named("agent-permission").size(), 2u);
}

TEST(AcpClient, refuses_engine_requests_it_does_not_serve) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  const auto result = ask(*engine.client, "session/prompt", prompt_params(engine.session, "unsupported"));
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ((*result)["reply"], (json{{"error", {{"code", -32601}, {"message", "fs/read_text_file is not supported by quorvane"}}},
                                      {"id", 41},
                                      {"jsonrpc", "2.0"}}));
}

TEST(AcpClient, a_cancel_notification_reaches_the_engine) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  std::promise<quorvane_base::Result<json>> reply;
  auto answered = reply.get_future();
  engine.client->request("session/prompt", prompt_params(engine.session, "wait-cancel"),
                         [&](quorvane_base::Result<json> result) { reply.set_value(std::move(result)); });
  engine.client->notify("session/cancel", {{"sessionId", engine.session}});
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answered.get().value()["stopReason"], "cancelled");
}

TEST(AcpClient, a_killed_engine_fails_the_waiting_request_and_tells_its_window) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  ASSERT_TRUE(ask(*engine.client, "session/prompt", prompt_params(engine.session, "stderr 2")).ok());

  std::promise<quorvane_base::Result<json>> reply;
  auto answered = reply.get_future();
  engine.client->request("session/prompt", prompt_params(engine.session, "hang"),
                         [&](quorvane_base::Result<json> result) { reply.set_value(std::move(result)); });
  ASSERT_EQ(::kill(engine.pid, SIGKILL), 0);

  ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto result = answered.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "The assistant engine stopped.");
  ASSERT_TRUE(engine.events->wait_for("agent-exit"));
  const auto exits = engine.events->named("agent-exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].label, "main");
  EXPECT_EQ(exits[0].payload, (json{{"stderr", "engine line 1\nengine line 2"}}));
  EXPECT_FALSE(engine.client->is_alive());

  const auto later = ask(*engine.client, "session/prompt", prompt_params(engine.session, "hi"));
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.message(), "The assistant engine is not running.");
  engine.client->notify("session/cancel", {{"sessionId", engine.session}});  // lost, silently
  EXPECT_TRUE(wait_gone(engine.pid));
}

TEST(AcpClient, the_exit_message_carries_the_last_forty_lines_of_standard_error) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  const auto result = ask(*engine.client, "session/prompt", prompt_params(engine.session, "exit 41"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "The assistant engine stopped.");
  ASSERT_TRUE(engine.events->wait_for("agent-exit"));
  std::string expected;
  for (int i = 2; i <= 41; ++i) expected += (i > 2 ? "\n" : "") + ("engine line " + std::to_string(i));
  EXPECT_EQ(engine.events->named("agent-exit")[0].payload["stderr"], expected);
  EXPECT_EQ(engine.client->stderr_tail(), expected);
}

TEST(AcpClient, an_engine_that_dies_at_start_leaves_its_reason_in_the_tail) {
  RunningEngine engine;
  const std::string failed = engine.start("exit-at-start", false);
  EXPECT_EQ(failed, "The assistant engine stopped.");
  EXPECT_EQ(engine.client->stderr_tail(),
            "fake engine: starting\nfake engine: no provider configured\nfake engine: giving up");
}

TEST(AcpClient, a_program_that_cannot_start_is_named_with_the_reason) {
  auto events = std::make_shared<quorvane_agent::RecordingEvents>();
  const auto spawned = quorvane_agent::acp::Client::spawn(events, "/no/such/goose", {}, "/");
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.message(), "Could not start the assistant engine (/no/such/goose): No such file or directory");
}

TEST(AcpClient, garbage_and_invalid_utf8_do_not_end_the_conversation) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  const auto result = ask(*engine.client, "session/prompt", prompt_params(engine.session, "garbage"));
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ((*result)["stopReason"], "end_turn") << "answers to unknown or text ids are not taken as this one";
  const auto updates = engine.events->named("agent-update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].payload["update"]["content"]["text"], "caf\uFFFD");

  // Standard error with broken UTF-8 and more than a pipe holds: if it were
  // not drained to the end, the engine would block and never answer.
  const auto flooded = ask(*engine.client, "session/prompt", prompt_params(engine.session, "bad-stderr"));
  ASSERT_TRUE(flooded.ok()) << flooded.message();
  EXPECT_EQ(engine.client->stderr_tail().substr(0, 63), std::string(63, 'e'));

  EXPECT_TRUE(ask(*engine.client, "session/prompt", prompt_params(engine.session, "still here")).ok());
  EXPECT_TRUE(engine.client->is_alive());
}

TEST(AcpClient, long_lines_pass_and_lines_beyond_the_bound_are_dropped) {
  RunningEngine engine;
  quorvane_agent::acp::ProcessLimits limits;
  limits.max_line_bytes = 1 << 20;
  ASSERT_EQ(engine.start("normal", true, limits), "");
  ASSERT_TRUE(ask(*engine.client, "session/prompt", prompt_params(engine.session, "long 900000")).ok());
  ASSERT_TRUE(ask(*engine.client, "session/prompt", prompt_params(engine.session, "long 2000000")).ok());
  const auto updates = engine.events->named("agent-update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].payload["update"]["content"]["text"].get<std::string>().size(), 900000u);
  EXPECT_TRUE(engine.client->is_alive());
}

TEST(AcpClient, an_engine_whose_output_ends_is_stopped) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  const auto result = ask(*engine.client, "session/prompt", prompt_params(engine.session, "close-stdout"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "The assistant engine stopped.");
  EXPECT_TRUE(wait_gone(engine.pid)) << "the engine lived on after it closed its output";
}

TEST(AcpClient, stop_and_the_last_handle_both_end_the_engine) {
  RunningEngine stopped;
  ASSERT_EQ(stopped.start(), "");
  stopped.client->stop();
  EXPECT_TRUE(quorvane_agent::testing::process_gone(stopped.pid)) << "stop returns once the engine is gone";
  EXPECT_FALSE(stopped.client->is_alive());
  ASSERT_TRUE(stopped.events->wait_for("agent-exit"));
  stopped.client->stop();  // already gone: returns at once

  RunningEngine dropped;
  ASSERT_EQ(dropped.start(), "");
  dropped.client.reset();
  EXPECT_TRUE(wait_gone(dropped.pid));
  EXPECT_TRUE(dropped.events->wait_for("agent-exit"));
}

TEST(AcpClient, the_engine_dies_with_the_program_that_started_it) {
  quorvane_agent::testing::TempDir dir;
  auto holder = quorvane_base::Child::spawn(
      {.program = QUORVANE_AGENT_TEST_HELPER, .args = {quorvane_agent::testing::write_wrapper(dir.path(), "normal").string()}});
  ASSERT_TRUE(holder.ok()) << holder.message();
  std::string line;
  char c = 0;
  while (::read(holder->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  ASSERT_FALSE(line.empty());
  const pid_t engine_pid = std::stoi(line);
  ASSERT_FALSE(quorvane_agent::testing::process_gone(engine_pid));

  ::kill(holder->pid(), SIGKILL);  // no destructor, no exit handler runs
  ASSERT_TRUE(holder->wait_for(std::chrono::seconds(10)).ok());
  EXPECT_TRUE(wait_gone(engine_pid));
}

TEST(AcpClient, concurrent_requests_each_get_their_own_answer) {
  RunningEngine engine;
  ASSERT_EQ(engine.start(), "");
  std::vector<std::thread> threads;
  std::vector<std::string> echoes(8);
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto result = ask(*engine.client, "session/prompt", prompt_params(engine.session, "n" + std::to_string(i)));
      if (result.ok()) echoes[i] = (*result)["echo"];
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < echoes.size(); ++i) EXPECT_EQ(echoes[i], "n" + std::to_string(i));
}

}  // namespace
