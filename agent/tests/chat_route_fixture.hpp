#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "agent/tests/temp_dir.hpp"
#include "base/http_client.hpp"
#include "provider.hpp"

namespace quorvane_agent::testing {

// The gateway's chat route for the window "main" on loopback, with the
// program's HTTP client sending `host` to the provider double through the
// client's address override; every wait of the client is bounded by `wait`.
struct ChatRouteFixture : ::testing::Test {
  ChatRouteFixture(std::string host, std::chrono::seconds wait) : upstream_host(std::move(host)), client_wait(wait) {
    events->attach("main");
    EXPECT_TRUE(runtime.start(2, 2));
    std::vector<Route> routes = {{"POST", "/w/{label}/v1/chat/completions",
                                  [this](ServerRequest in, Respond respond) { chat_route(shared, std::move(in), respond); },
                                  kChatBodyLimit, openai_error(413, "too large")}};
    server = LocalServer::start(runtime, std::move(routes)).value();
  }
  ~ChatRouteFixture() override {
    provider.stop();
    server->stop();
    (void)runtime.stop();
  }

  // The engine's request, read piece by piece; `cut` tells whether the body
  // ended without its last chunk.
  struct Seen {
    int status = 0;
    std::string content_type;
    std::string body;
    bool cut = false;
  };
  quorvane_base::http::Client make_client() const {
    quorvane_base::http::ClientOptions options;
    options.connect_timeout = client_wait;
    options.read_timeout = client_wait;
    options.resolve = {upstream_host + ":" + std::to_string(provider.port()) + ":127.0.0.1"};
    return quorvane_base::http::Client::create(options).value();
  }
  // A chat request to the window's route, as the engine sends one.
  quorvane_base::http::Request chat_request(std::string body) const {
    quorvane_base::http::Request request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/w/main/v1/chat/completions";
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    return request;
  }
  Seen ask(std::string body) {
    quorvane_base::http::Request request = chat_request(std::move(body));
    Seen seen;
    request.on_body = [&](std::string_view piece) { return seen.body.append(piece), true; };
    quorvane_base::http::Interrupt never;
    const auto answer = engine.stream(request, never);
    if (!answer) {
      seen.cut = true;
      return seen;
    }
    seen.status = answer->status;
    seen.cut = answer->cut_short;
    if (const auto* type = answer->header("content-type")) seen.content_type = *type;
    return seen;
  }
  // The `count`th usage record, once it is there.
  nlohmann::json usage_record(std::size_t count) {
    EXPECT_TRUE(events->wait_for("agent-usage", count));
    return events->named("agent-usage").at(count - 1).payload;
  }

  TempDir dir;
  // The client made for `shared` reads these three, so they come before it.
  const std::string upstream_host;
  const std::chrono::seconds client_wait;
  quorvane_fakes::ProviderDouble provider;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  quorvane_base::Runtime runtime;
  std::shared_ptr<Shared> shared =
      std::make_shared<Shared>(events, dir / "agent/usage.jsonl", std::make_shared<HttpUpstream>(make_client(), runtime));
  std::unique_ptr<LocalServer> server;
  quorvane_base::http::Client engine = quorvane_base::http::Client::create({}).value();
  std::string token = shared->token_for("main");
};

}  // namespace quorvane_agent::testing
