#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "base/http_client.hpp"

namespace {

using nlohmann::json;
using namespace quorvane_agent;

TEST(GatewayKeys, host_part_and_which_hosts_may_receive_a_key) {
  struct Case {
    const char* address;
    const char* host;
    bool allowed;
    bool cloud;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:11434/v1/chat/completions", "127.0.0.1", true, false},
      {"http://localhost/v1", "localhost", true, false},
      {"http://[::1]:8080/v1", "[::1]", true, false},
      {"http://[::1]/v1", "[::1]", true, false},
      {"http://[::1]", "[::1]", true, false},
      {"https://api.openai.com/v1/chat/completions", "api.openai.com", true, true},
      {"https://api.openai.com:443/v1", "api.openai.com", true, true},
      {"https://openrouter.ai/api/v1/chat/completions", "openrouter.ai", true, true},
      {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1", "dashscope-intl.aliyuncs.com", true, true},
      {"https://generativelanguage.googleapis.com/v1beta/openai", "generativelanguage.googleapis.com", true, true},
      {"https://API.OPENAI.COM/v1", "API.OPENAI.COM", false, false},
      {"https://api.openai.com.evil.example/v1", "api.openai.com.evil.example", false, false},
      {"http://192.168.1.20:8000/v1", "192.168.1.20", false, false},
      {"http://my.localhost:9/v1", "my.localhost", false, false},
      {"http://host:", "host", false, false},
      {"api.openai.com/v1", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(endpoint_host(c.address), c.host);
    EXPECT_EQ(key_allowed(c.address), c.allowed);
    EXPECT_EQ(needs_key(c.address, std::nullopt).has_value(), c.cloud);
    EXPECT_EQ(needs_key(c.address, std::string()).has_value(), c.cloud);  // an empty key is no key
    EXPECT_FALSE(needs_key(c.address, std::string("sk-1")).has_value());
    EXPECT_EQ(refuse_without_key(c.address, std::nullopt).has_value(), c.cloud);
  }
  EXPECT_EQ(*refuse_without_key("https://api.groq.com/openai/v1", std::nullopt),
            "api.groq.com needs an API key \u2014 add it in Settings \u2192 AI Model. Nothing was sent.");
  EXPECT_EQ(coded("no-key", "api.groq.com", no_key_english("api.groq.com")),
            "[quorvane:no-key api.groq.com] " + no_key_english("api.groq.com"));
}

TEST(GatewayRequest, prepares_an_openai_style_body) {
  struct Case {
    const char* name;
    json body;
    std::optional<std::string> effort;
    std::optional<std::string> effort_field;
    json expected;
  };
  const std::uint64_t ceiling = 16384;
  const std::vector<Case> cases = {
      {"adds model and the ceiling", json{{"model", "x"}, {"messages", json::array({1, 2})}}, std::nullopt, std::nullopt,
       json{{"model", "m"}, {"messages", json::array({1, 2})}, {"max_tokens", ceiling}}},
      {"lowers a larger limit, keeps a smaller", json{{"max_tokens", 99999}, {"max_completion_tokens", 5}}, std::nullopt,
       std::nullopt, json{{"model", "m"}, {"max_tokens", ceiling}, {"max_completion_tokens", 5}}},
      {"a null limit stays and prevents the default", json{{"max_tokens", nullptr}}, std::nullopt, std::nullopt,
       json{{"model", "m"}, {"max_tokens", nullptr}}},
      {"text, negative and fractional limits stay",
       json{{"max_tokens", "9"}, {"max_completion_tokens", -1}}, std::nullopt, std::nullopt,
       json{{"model", "m"}, {"max_tokens", "9"}, {"max_completion_tokens", -1}}},
      {"a fraction stays", json{{"max_completion_tokens", 2.5}}, std::nullopt, std::nullopt,
       json{{"model", "m"}, {"max_completion_tokens", 2.5}}},
      {"stream gains include_usage", json{{"stream", true}, {"max_tokens", 1}}, std::nullopt, std::nullopt,
       json{{"model", "m"}, {"stream", true}, {"stream_options", {{"include_usage", true}}}, {"max_tokens", 1}}},
      {"stream_options keeps its keys",
       json{{"stream", true}, {"stream_options", {{"x", 1}, {"include_usage", false}}}, {"max_tokens", 1}}, std::nullopt,
       std::nullopt,
       json{{"model", "m"}, {"stream", true}, {"stream_options", {{"x", 1}, {"include_usage", true}}}, {"max_tokens", 1}}},
      {"stream_options as text stays", json{{"stream", true}, {"stream_options", "no"}, {"max_tokens", 1}}, std::nullopt,
       std::nullopt, json{{"model", "m"}, {"stream", true}, {"stream_options", "no"}, {"max_tokens", 1}}},
      {"stream as text adds nothing", json{{"stream", "true"}, {"max_tokens", 1}}, std::nullopt, std::nullopt,
       json{{"model", "m"}, {"stream", "true"}, {"max_tokens", 1}}},
      {"effort as reasoning_effort", json{{"max_tokens", 1}}, "high", std::nullopt,
       json{{"model", "m"}, {"max_tokens", 1}, {"reasoning_effort", "high"}}},
      {"effort under reasoning", json{{"max_tokens", 1}, {"reasoning", 7}}, "low", "reasoning",
       json{{"model", "m"}, {"max_tokens", 1}, {"reasoning", {{"effort", "low"}}}}},
      {"an empty effort adds nothing", json{{"max_tokens", 1}}, "", "reasoning", json{{"model", "m"}, {"max_tokens", 1}}},
      {"an array is left alone", json::array({1, 2}), "high", std::nullopt, json::array({1, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json body = c.body;
    prepare_request(body, "m", c.effort, c.effort_field, ceiling);
    EXPECT_EQ(body, c.expected);
  }
  json counted = {{"messages", json::array({1, 2, 3})}, {"tools", json::array({1})}};
  const auto summary = prepare_request(counted, "m", std::nullopt, std::nullopt, ceiling);
  EXPECT_EQ(summary.messages, 3u);
  EXPECT_EQ(summary.tools, 1u);
  EXPECT_EQ(summary.req_bytes, 0u);
  json odd = {{"messages", "many"}, {"tools", json::object()}};
  EXPECT_EQ(prepare_request(odd, "m", std::nullopt, std::nullopt, ceiling).messages, 0u);
}

TEST(GatewayRequest, asked_max_tokens_by_every_json_type) {
  const std::vector<std::pair<json, std::uint64_t>> cases = {
      {json{{"max_tokens", 100}}, 100},
      {json{{"max_tokens", 1'000'000}}, 4096},
      {json{{"max_tokens", 0}}, 0},
      {json{{"max_tokens", -3}, {"max_completion_tokens", 50}}, 50},
      {json{{"max_tokens", 1.5}}, 4096},
      {json{{"max_tokens", "100"}}, 4096},
      {json{{"max_tokens", nullptr}}, 4096},
      {json{{"max_tokens", true}}, 4096},
      {json{{"max_tokens", json::array({1})}}, 4096},
      {json{{"max_tokens", json::object()}}, 4096},
      {json{{"max_completion_tokens", 9000}}, 4096},
      {json::object(), 4096},
      {json::array(), 4096},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(asked_max_tokens(body, 4096), expected) << body.dump();
}

TEST(GatewayErrors, wording_and_bodies) {
  EXPECT_EQ(upstream_failed("http://127.0.0.1:11434/v1/chat/completions", true, "the server sent nothing for 1 s"),
            "The model on this computer did not answer in time (the server sent nothing for 1 s). It may not be fast "
            "enough on this computer for this request: try a smaller or faster model, or a service on the internet, "
            "in Settings \u2192 AI Model.");
  EXPECT_TRUE(upstream_failed("http://gpu.localhost:8/v1", true, "t").starts_with("The model on this computer"));
  EXPECT_EQ(upstream_failed("https://api.openai.com/v1/chat/completions", true, "slow"),
            "Could not reach https://api.openai.com/v1/chat/completions: slow");
  EXPECT_EQ(upstream_failed("http://127.0.0.1:1/v1", false, "refused"), "Could not reach http://127.0.0.1:1/v1: refused");

  const Reply error = openai_error(503, "No model \"here\"");
  EXPECT_EQ(error.status, 503);
  EXPECT_EQ(error.content_type, "application/json");
  EXPECT_EQ(error.body, R"({"error":{"message":"No model \"here\"","type":"quorvane_gateway"}})");
  EXPECT_EQ(json_reply(429, "[]").body, "[]");
}

struct GatewayRoutes : ::testing::Test {
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  Shared shared{events, "/nowhere/usage.jsonl"};
  std::string token = shared.token_for("main");

  ServerRequest request(std::string label, std::vector<Header> headers, std::string body = "{}") {
    return ServerRequest{"POST", std::move(label), std::move(headers), std::move(body)};
  }
  std::vector<Header> bearer() const { return {{"authorization", "Bearer " + token}}; }
  void configure(std::string provider, std::string endpoint, std::optional<std::string> key = std::nullopt) {
    UpstreamCfg cfg;
    cfg.provider = std::move(provider);
    cfg.endpoint = std::move(endpoint);
    cfg.model = "qwen3";
    shared.set_upstream("main", Upstream{cfg, std::move(key)});
  }
};

TEST_F(GatewayRoutes, chat_checks_answer_in_their_order) {
  shared.token_for("other");
  const std::string other = shared.token_for("other");
  struct Case {
    const char* name;
    std::vector<Header> headers;
    const char* body;
    int status;
    const char* message_start;
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto answer = chat_preflight(shared, request("main", c.headers, c.body));
      ASSERT_TRUE(std::holds_alternative<Reply>(answer));
      const Reply& reply = std::get<Reply>(answer);
      EXPECT_EQ(reply.status, c.status);
      const std::string message = json::parse(reply.body)["error"]["message"];
      EXPECT_TRUE(message.starts_with(c.message_start)) << message;
    }
  };
  // No configuration yet: every bad token is 401 first, then 503 before the body is read.
  check({
      {"no header", {}, "{}", 401, "not authorized"},
      {"lower-case bearer", {{"Authorization", "bearer " + token}}, "{}", 401, "not authorized"},
      {"two spaces", {{"Authorization", "Bearer  " + token}}, "{}", 401, "not authorized"},
      {"trailing space", {{"Authorization", "Bearer " + token + " "}}, "{}", 401, "not authorized"},
      {"a byte above 0x7E", {{"Authorization", "Bearer " + token + "\x80"}}, "{}", 401, "not authorized"},
      {"another window's token", {{"Authorization", "Bearer " + other}}, "{}", 401, "not authorized"},
      {"the first of two headers counts",
       {{"Authorization", "Bearer x"}, {"authorization", "Bearer " + token}}, "{}", 401, "not authorized"},
      {"no configuration, body unread", bearer(), "not json", 503, "No model is configured"},
  });
  configure("mystery", "http://127.0.0.1:9/v1");
  check({{"unknown provider", bearer(), "not json", 400, "Unknown provider"}});
  configure("openai", "https://api.openai.com/v1");
  check({
      {"not JSON", bearer(), "not json", 400, "bad request body: "},
      {"a cloud host without a key", bearer(), "{}", 401, "api.openai.com needs an API key"},
  });
}

TEST_F(GatewayRoutes, chat_checks_hand_over_the_parsed_body) {
  configure("openai", "http://127.0.0.1:8000/v1");
  const auto call = chat_preflight(shared, request("main", bearer(), R"([{"a":"\u0000"}])"));
  ASSERT_TRUE(std::holds_alternative<ChatCall>(call));
  EXPECT_EQ(std::get<ChatCall>(call).url, "http://127.0.0.1:8000/v1/chat/completions");
  EXPECT_EQ(std::get<ChatCall>(call).body, json::array({json{{"a", std::string(1, '\0')}}}));

  // A body nested 100,000 deep is refused without exhausting the stack.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto refused = chat_preflight(shared, request("main", bearer(), deep));
  ASSERT_TRUE(std::holds_alternative<Reply>(refused));
  EXPECT_EQ(std::get<Reply>(refused).status, 400);
}

TEST_F(GatewayRoutes, models_route_over_the_local_server) {
  quorvane_base::Runtime runtime;
  ASSERT_TRUE(runtime.start(1, 1));
  std::vector<Route> routes;
  for (const char* path : {"/w/{label}/v1/models", "/w/{label}/models"}) {
    routes.push_back({"GET", path, [this](ServerRequest in, Respond respond) { respond(models_route(shared, in)); }});
  }
  auto server = LocalServer::start(runtime, std::move(routes)).value();
  auto http = quorvane_base::http::Client::create({}).value();
  auto get = [&](const std::string& path, const std::string& authorization) {
    quorvane_base::http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(server->port()) + path;
    if (!authorization.empty()) request.headers.push_back({"Authorization", authorization});
    return http.send(request).value();
  };
  auto unconfigured = get("/w/main/v1/models", "Bearer " + token);
  EXPECT_EQ(unconfigured.status, 200);
  EXPECT_EQ(unconfigured.body,
            R"({"data":[{"context_window":64000,"id":"none","object":"model","owned_by":"quorvane"}],"object":"list"})");
  EXPECT_EQ(*unconfigured.header("content-type"), "application/json");

  configure("ollama", "http://127.0.0.1:11434");
  EXPECT_EQ(json::parse(get("/w/main/models", "Bearer " + token).body)["data"][0]["id"], "qwen3");
  UpstreamCfg limited;
  limited.provider = "openai";
  limited.endpoint = "http://127.0.0.1:1/v1";
  limited.model = "big";
  limited.context_limit = 200000;
  shared.set_upstream("main", Upstream{limited, std::nullopt});
  EXPECT_EQ(get("/w/main/v1/models", "Bearer " + token).body,
            R"({"data":[{"context_window":200000,"id":"big","object":"model","owned_by":"quorvane"}],"object":"list"})");

  // (A trailing space cannot be tested over the wire: HTTP drops it from
  // every header value before the route sees it.)
  for (const std::string& wrong : {std::string(), "Bearer  " + token, "bearer " + token, "Bearer " + token + "\x80"}) {
    SCOPED_TRACE(wrong);
    const auto refused = get("/w/main/v1/models", wrong);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":{"message":"not authorized","type":"quorvane_gateway"}})");
  }
  EXPECT_EQ(get("/w/forgotten/v1/models", "Bearer " + token).status, 401);
  server->stop();
  (void)runtime.stop();
}

}  // namespace
