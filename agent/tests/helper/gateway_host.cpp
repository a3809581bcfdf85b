// Runs the gateway for the Node client tests: one window "main" whose model
// is served by the provider double, with the chat and model-list routes on a
// loopback port. Prints {"port", "token", "stream", "plain"} on one line
// (the bytes the double will send), then serves until its input closes.

#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "base/atomic_file.hpp"
#include "base/http_client.hpp"
#include "base/runtime.hpp"
#include "provider.hpp"

using nlohmann::json;
using namespace quorvane_agent;

int main() {
  quorvane_fakes::ProviderDouble provider;
  const std::string stream = "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}],\"object\":\"chat.completion.chunk\"}\n\n"
                             "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Two plus two is \"}}],\"object\":\"chat.completion.chunk\"}\n\n"
                             "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"four.\"},\"finish_reason\":\"stop\"}],\"object\":\"chat.completion.chunk\"}\n\n"
                             "data: {\"choices\":[],\"object\":\"chat.completion.chunk\",\"usage\":{\"prompt_tokens\":8,\"completion_tokens\":5}}\n\n"
                             "data: [DONE]\n\n";
  const std::string plain = R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"four"},"finish_reason":"stop"}],"usage":{"prompt_tokens":8,"completion_tokens":1}})";
  quorvane_fakes::ProviderAct streamed;
  streamed.kind = quorvane_fakes::ProviderAct::Kind::chunked;
  streamed.content_type = "text/event-stream";
  for (std::size_t at = 0; at < stream.size(); at += 37) streamed.pieces.push_back(stream.substr(at, 37));
  provider.script(streamed);  // read raw
  provider.script(streamed);  // read by the client
  quorvane_fakes::ProviderAct whole;
  whole.body = plain;
  provider.script(whole);
  quorvane_fakes::ProviderAct refused;
  refused.status = 429;
  refused.body = R"({"error":{"message":"Rate limit reached","type":"requests"}})";
  provider.script(refused);

  auto folder = quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "quorvane-gateway-host-");
  if (!folder) return 1;
  quorvane_base::Runtime runtime;
  if (!runtime.start(2, 2)) return 1;
  quorvane_base::http::ClientOptions options;
  options.read_timeout = std::chrono::seconds(10);
  auto http = quorvane_base::http::Client::create(options);
  if (!http) return 1;
  auto events = std::make_shared<RecordingEvents>();
  auto shared = std::make_shared<Shared>(events, *folder / "usage.jsonl", std::make_shared<HttpUpstream>(std::move(*http), runtime));
  UpstreamCfg cfg;
  cfg.provider = "openai";
  cfg.endpoint = "http://127.0.0.1:" + std::to_string(provider.port()) + "/v1";
  cfg.model = "test-model";
  cfg.context_limit = 32000;
  shared->set_upstream("main", Upstream{cfg, std::string("sk-host-key")});

  std::vector<Route> routes;
  for (const char* path : {"/w/{label}/v1/chat/completions", "/w/{label}/chat/completions"}) {
    routes.push_back({"POST", path, [&](ServerRequest in, Respond respond) { chat_route(shared, std::move(in), respond); },
                      kChatBodyLimit, openai_error(413, "The request is larger than the gateway takes (64 MiB).")});
  }
  for (const char* path : {"/w/{label}/v1/models", "/w/{label}/models"}) {
    routes.push_back({"GET", path, [&](ServerRequest in, Respond respond) { respond(models_route(*shared, in)); }});
  }
  auto server = LocalServer::start(runtime, std::move(routes));
  if (!server) return 1;
  std::cout << json{{"port", (*server)->port()}, {"token", shared->token_for("main")}, {"stream", stream}, {"plain", plain}}.dump()
            << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  (*server)->stop();
  provider.stop();
  (void)runtime.stop();
  std::filesystem::remove_all(*folder);
  return 0;
}
