// The assistant runtime with the fake engine: engines kept, reconfigured or
// replaced, starts that fail and what they leave, sessions, and the one
// local server with its route table.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>


#include "agent/gateway.hpp"
#include "agent/runtime.hpp"
#include "base/http_client.hpp"
#include "base/runtime_asio.hpp"
#include "fake_engine.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using quorvane_agent::RecordingEvents;
using quorvane_agent::Runtime;
using quorvane_agent::UpstreamCfg;
using quorvane_agent::testing::read_file;
using quorvane_agent::testing::TempDir;
using quorvane_agent::testing::write_wrapper;

UpstreamCfg local_model(std::string model = "m1") {
  UpstreamCfg cfg;
  cfg.provider = "openai";
  cfg.endpoint = "http://127.0.0.1:9/v1";
  cfg.model = std::move(model);
  return cfg;
}

struct RuntimeFixture : ::testing::Test {
  TempDir dir;
  quorvane_base::Runtime tasks;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::unique_ptr<Runtime> runtime;
  quorvane_agent::RuntimeOptions options;

  void SetUp() override {
    ASSERT_TRUE(tasks.start(2, 4).ok());
    options.scratch_parent = dir / "scratch";
    // Long enough for a fake engine to start on a loaded machine; tests that
    // wait for it to run out set their own.
    options.start_wait = 10s;
  }
  void TearDown() override {
    if (runtime) Runtime::shutdown(runtime->take_engines());
    runtime.reset();
    (void)tasks.stop();
  }
  void start() {
    auto started = Runtime::start(events, dir / "data" / "agent", tasks, options);
    ASSERT_TRUE(started.ok()) << started.message();
    runtime = std::move(*started);
  }
  template <class T>
  static quorvane_base::awaitable<void> deliver(quorvane_base::awaitable<T> work, std::shared_ptr<std::promise<T>> to) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      to->set_value();
    } else {
      to->set_value(co_await std::move(work));
    }
  }
  // Runs the coroutine on the runtime and waits for its end.
  template <class T>
  T run(quorvane_base::awaitable<T> work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    quorvane_base::spawn_detached(tasks, deliver(std::move(work), promise));
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  }
  std::string ensure(const std::string& label, UpstreamCfg cfg, const std::string& scenario = "normal",
                     std::optional<std::string> key = std::nullopt) {
    auto done = run(runtime->ensure_engine(label, std::move(cfg), std::move(key), write_wrapper(dir.path(), scenario)));
    return done.ok() ? "ok" : done.message();
  }
  std::string session(const std::string& label) {
    auto opened = run(runtime->open_session(label));
    if (!opened) return opened.message();
    return opened->first + (opened->second ? " fresh" : " kept");
  }
  std::size_t homes() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(runtime->scratch_folder())) n += entry.is_directory() ? 1 : 0;
    return n;
  }
};

TEST_F(RuntimeFixture, an_engine_is_kept_reconfigured_or_replaced_as_its_model_asks) {
  start();
  events->attach("main");
  EXPECT_EQ(ensure("main", local_model()), "ok");
  const fs::path home = runtime->engine("main")->home;
  EXPECT_EQ(runtime->engine("main")->context_limit, 64000u);
  EXPECT_EQ(session("main"), "fake-1 fresh");
  EXPECT_EQ(session("main"), "fake-1 kept");

  // The same model and limit: kept, config.yaml untouched.
  const std::string config = read_file(home / "config" / "config.yaml");
  auto same = local_model();
  same.context_limit = 64000;
  same.endpoint = "http://127.0.0.1:10/v1";  // what the gateway reads afresh
  EXPECT_EQ(ensure("main", same), "ok");
  EXPECT_EQ(runtime->engine("main")->home, home);
  EXPECT_EQ(read_file(home / "config" / "config.yaml"), config);
  EXPECT_EQ(runtime->shared().upstream("main")->cfg.endpoint, "http://127.0.0.1:10/v1");

  // Another turn limit: only config.yaml changes.
  auto rounds = same;
  rounds.max_rounds = 7;
  EXPECT_EQ(ensure("main", rounds), "ok");
  EXPECT_EQ(runtime->engine("main")->home, home);
  EXPECT_NE(read_file(home / "config" / "config.yaml"), config);
  EXPECT_EQ(runtime->engine("main")->rounds, 7u);
  EXPECT_EQ(session("main"), "fake-1 kept");

  // Another model: a new engine in a new home; the window hears the old one go.
  EXPECT_EQ(ensure("main", local_model("m2")), "ok");
  EXPECT_NE(runtime->engine("main")->home, home);
  EXPECT_FALSE(fs::exists(home));
  EXPECT_TRUE(events->wait_for("agent-exit"));
  EXPECT_EQ(session("main"), "fake-1 fresh");
  EXPECT_EQ(homes(), 1u);
}

TEST_F(RuntimeFixture, starts_that_fail_say_why_and_leave_no_home) {
  start();
  // A cloud host without a key: nothing of the window changes.
  auto cloud = local_model();
  cloud.endpoint = "https://api.openai.com/v1";
  EXPECT_EQ(ensure("main", cloud), "[quorvane:no-key api.openai.com] " + quorvane_agent::no_key_english("api.openai.com"));
  EXPECT_FALSE(runtime->shared().upstream("main").has_value());
  auto bad = local_model();
  bad.endpoint = "ftp://x";
  EXPECT_EQ(ensure("main", bad), "Not a web address: ftp://x");

  // The program is not there: the spawn's words, the home gone.
  auto missing = run(runtime->ensure_engine("main", local_model(), std::nullopt, dir / "no-such-goose"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("Could not start the assistant engine"), std::string::npos) << missing.message();
  EXPECT_EQ(homes(), 0u);

  // An engine that ends before "initialize": its standard error in the text.
  EXPECT_EQ(ensure("main", local_model(), "exit-at-start"),
            "The assistant engine did not start: The assistant engine stopped.\n"
            "fake engine: starting\nfake engine: no provider configured\nfake engine: giving up");
  EXPECT_EQ(homes(), 0u);

  // An engine that never answers "initialize" is stopped after the wait.
  options.start_wait = 300ms;
  runtime.reset();
  start();
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(ensure("main", local_model(), "silent"),
            "The assistant engine did not start: The assistant engine did not answer initialize in time.\n");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
  EXPECT_EQ(homes(), 0u);
  EXPECT_EQ(runtime->engine("main"), nullptr);
  EXPECT_EQ(session("main"), "The assistant engine did not start.");

  // Nor one that never answers "session/new". Its "initialize" is answered
  // once the engine has started, which a loaded machine can take seconds for.
  options.start_wait = 5s;
  runtime.reset();
  start();
  EXPECT_EQ(ensure("main", local_model(), "silent-session"), "ok");
  EXPECT_EQ(session("main"), "The assistant engine did not start: The assistant engine did not answer session/new in time.\n");
  EXPECT_EQ(runtime->engine("main"), nullptr);
  EXPECT_EQ(homes(), 0u);
}

TEST_F(RuntimeFixture, a_session_without_a_text_id_is_asked_for_again_on_the_next_start) {
  start();
  events->attach("main");
  EXPECT_EQ(ensure("main", local_model(), "no-session-id-once"), "ok");
  EXPECT_EQ(session("main"), "no session id");
  EXPECT_EQ(ensure("main", local_model(), "no-session-id-once"), "ok");  // kept
  EXPECT_EQ(session("main"), "fake-1 fresh");
}

TEST_F(RuntimeFixture, an_ended_engine_counts_as_none_and_is_replaced) {
  start();
  events->attach("main");
  EXPECT_EQ(ensure("main", local_model()), "ok");
  EXPECT_EQ(session("main"), "fake-1 fresh");
  auto client = runtime->client("main");
  ASSERT_NE(client, nullptr);
  client->stop();
  EXPECT_EQ(runtime->client("main"), nullptr);
  EXPECT_NE(runtime->engine("main"), nullptr);
  EXPECT_EQ(ensure("main", local_model()), "ok");
  EXPECT_EQ(session("main"), "fake-1 fresh");

  run(runtime->stop_window("main"));
  EXPECT_EQ(runtime->engine("main"), nullptr);
  EXPECT_EQ(homes(), 0u);
}

// A raw HTTP exchange: the status line's code.
int status_of(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  (void)::write(fd, request.data(), request.size());
  char buffer[64] = {};
  const auto n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n < 12) return -1;
  return std::stoi(std::string(buffer + 9, 3));
}

// A raw HTTP exchange on a connection the server closes: the whole answer.
std::string whole_exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  (void)::write(fd, request.data(), request.size());
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST_F(RuntimeFixture, two_windows_share_one_loopback_server_with_the_route_table) {
  start();
  events->attach("a");
  events->attach("b");
  EXPECT_EQ(ensure("a", local_model()), "ok");
  EXPECT_EQ(ensure("b", local_model()), "ok");
  EXPECT_NE(runtime->engine("a")->home, runtime->engine("b")->home);
  EXPECT_EQ(runtime->engine("a")->home.parent_path(), runtime->engine("b")->home.parent_path());
  EXPECT_EQ(homes(), 2u);

  const std::uint16_t port = runtime->port();
  const std::string token = runtime->shared().token_for("a");
  auto ask = [&](const std::string& method, const std::string& path, const std::string& body = "",
                 const std::string& bearer = "") {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!bearer.empty()) request += "Authorization: Bearer " + bearer + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return status_of(port, request);
  };
  EXPECT_EQ(ask("POST", "/mcp/a", R"({"method":"ping","id":1})", token), 200);
  EXPECT_EQ(ask("POST", "/mcp/a", R"({"method":"ping","id":1})"), 401);
  EXPECT_EQ(ask("POST", "/mcp/b", R"({"method":"ping","id":1})", token), 401);
  EXPECT_EQ(ask("GET", "/mcp/a"), 405);
  EXPECT_EQ(ask("DELETE", "/mcp/a"), 405);
  EXPECT_EQ(ask("GET", "/w/a/chat/completions"), 405);
  EXPECT_EQ(ask("GET", "/w/a/v1/models", "", token), 200);
  EXPECT_EQ(ask("GET", "/elsewhere"), 404);
  EXPECT_EQ(ask("POST", "/mcp/a", std::string(2 * 1024 * 1024 + 1, ' '), token), 413);
  EXPECT_EQ(ask("POST", "/mcp/a", std::string(2 * 1024 * 1024, ' '), token), 400);

  // The server listens on 127.0.0.1 alone: another loopback address of this
  // machine finds nobody there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(0x7f000002);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  // A tool call whose engine leaves the request is withdrawn from the window.
  runtime->shared().set_tools("a", {json{{"name", "edit"}}});
  {
    const int leaving = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(leaving, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string body = R"({"method":"tools/call","id":1,"params":{"name":"edit"}})";
    const std::string request = "POST /mcp/a HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::write(leaving, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(events->wait_for("agent-tool-call"));
    ::close(leaving);
    ASSERT_TRUE(events->wait_for("agent-tool-expired"));
    EXPECT_EQ(events->named("agent-tool-expired")[0].payload["callId"], events->named("agent-tool-call")[0].payload["callId"]);
  }

  // A destroyed window: its waiting call ends, it is forgotten, its engine
  // stopped, and it gets a new token later.
  const std::string body = R"({"method":"tools/call","id":2,"params":{"name":"edit"}})";
  auto waiting = std::async(std::launch::async, [&] {
    return whole_exchange(port, "POST /mcp/a HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " + token +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  ASSERT_TRUE(events->wait_for("agent-tool-call", 2));
  run(runtime->forget("a"));
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_NE(waiting.get().find(R"({"text":"The document window is closed.","type":"text"}],"isError":true)"), std::string::npos);
  EXPECT_EQ(runtime->engine("a"), nullptr);
  EXPECT_NE(runtime->shared().token_for("a"), token);
  EXPECT_EQ(homes(), 1u);
}

TEST_F(RuntimeFixture, tool_calls_wait_for_their_windows_without_holding_threads) {
  options.tool_wait = 3s;
  start();
  events->attach("a");
  runtime->shared().set_tools("a", {json{{"name", "edit"}}});
  const std::uint16_t port = runtime->port();
  const std::string token = runtime->shared().token_for("a");

  // More calls than the server has threads for blocking work wait at once,
  // and each reaches the window.
  constexpr int kCalls = 24;
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < kCalls; ++i) {
    const std::string body = R"({"method":"tools/call","id":)" + std::to_string(i) + R"(,"params":{"name":"edit"}})";
    calls.push_back(std::async(std::launch::async, [port, token, body] {
      return whole_exchange(port, "POST /mcp/a HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " +
                                      token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }));
  }
  ASSERT_TRUE(events->wait_for("agent-tool-call", kCalls));

  // Each answered call gets its own answer; the one left unanswered expires.
  std::string unanswered;
  for (const auto& message : events->named("agent-tool-call")) {
    const std::string id = message.payload["callId"];
    if (unanswered.empty()) {
      unanswered = id;
      continue;
    }
    auto sender = quorvane_agent::take_pending(runtime->shared().pending_calls(), id, "a");
    ASSERT_TRUE(sender.ok()) << sender.message();
    EXPECT_TRUE(sender->send(json{{"text", "answer " + id}}));
  }
  int answered = 0, expired = 0;
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    const std::string exchange = call.get();
    answered += exchange.find(R"({"text":"answer t)") != std::string::npos ? 1 : 0;
    expired += exchange.find("Timed out waiting for the app") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(answered, kCalls - 1);
  EXPECT_EQ(expired, 1);
  ASSERT_TRUE(events->wait_for("agent-tool-expired"));
  EXPECT_EQ(events->named("agent-tool-expired")[0].payload["callId"], unanswered);
}

}  // namespace
