// Runs the gateway for the Node client tests of Anthropic models: one window
// "main" whose model is Anthropic's, served by the provider double playing
// the Messages API, which answers the scripted turns below in order. Prints
// {"port", "token", "ledger"} on one line, then answers each line of its
// input: "refusals" with the double's refusals, "requests" with the request
// bodies it saw (each as JSON, headers under "headers"), both as one JSON
// line. Stops when its input closes.

#include <cctype>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "anthropic_role.hpp"
#include "base/atomic_file.hpp"
#include "base/http_client.hpp"
#include "base/runtime.hpp"
#include "provider.hpp"

using nlohmann::json;
using namespace quorvane_agent;
using quorvane_fakes::StreamShape;

namespace {

json tool_turn(const std::string& id, const std::string& signature) {
  return {{"id", id},
          {"stop_reason", "tool_use"},
          {"content",
           {{{"type", "thinking"}, {"thinking", "Two files: \u2200 x \u2208 \u211d, then \u03b1 and \u03b2."}, {"signature", signature}},
            {{"type", "text"}, {"text", "Reading both \u2192"}},
            {{"type", "tool_use"}, {"id", id + "_a"}, {"name", "read"}, {"input", {{"path", "a.md"}}}},
            {{"type", "tool_use"}, {"id", id + "_b"}, {"name", "read"}, {"input", {{"path", "\u211d.md"}, {"lines", {1, 2}}}}}}},
          {"usage",
           {{"input_tokens", 12}, {"cache_read_input_tokens", 300}, {"cache_creation_input_tokens", 40}, {"output_tokens", 9},
            {"output_tokens_details", {{"thinking_tokens", 6}}}}}};
}

json answer_turn(const std::string& text) {
  return {{"id", "msg_answer"},
          {"stop_reason", "end_turn"},
          {"content", {{{"type", "text"}, {"text", text}}}},
          {"usage", {{"input_tokens", 70}, {"output_tokens", 5}}}};
}

}  // namespace

int main() {
  quorvane_fakes::ProviderDouble provider;
  quorvane_fakes::AnthropicRole anthropic;
  anthropic.play_on(provider);
  // 1, 2: a plain tool loop.
  anthropic.reply(tool_turn("toolu_plain", "sig-plain-Zm9v"));
  anthropic.reply(answer_turn("Both say \u03c0."));
  // 3, 4: the same loop streamed in pieces of five bytes, then with CRLF.
  StreamShape small;
  small.piece = 5;
  anthropic.reply(tool_turn("toolu_stream", "sig-stream-\u2200-YmFy"), small);
  StreamShape crlf;
  crlf.crlf = true;
  anthropic.reply(answer_turn("Both say e."), crlf);
  // 5: overloaded after the thinking block; 6: cut after the text.
  StreamShape overloaded;
  overloaded.overloaded_after = 1;
  anthropic.reply(tool_turn("toolu_over", "sig-over"), overloaded);
  StreamShape cut;
  cut.cut_after = 2;
  anthropic.reply(tool_turn("toolu_cut", "sig-cut"), cut);
  // 7: the engine goes on with its own copy of the cut turn.
  anthropic.reply(answer_turn("Nothing was lost."));

  auto folder = quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "quorvane-anthropic-host-");
  if (!folder) return 1;
  quorvane_base::Runtime runtime;
  if (!runtime.start(2, 2)) return 1;
  quorvane_base::http::ClientOptions options;
  options.read_timeout = std::chrono::seconds(10);
  auto http = quorvane_base::http::Client::create(options);
  if (!http) return 1;
  auto events = std::make_shared<RecordingEvents>();
  const auto ledger = *folder / "usage.jsonl";
  auto shared = std::make_shared<Shared>(events, ledger, std::make_shared<HttpUpstream>(std::move(*http), runtime));
  UpstreamCfg cfg;
  cfg.provider = "anthropic";
  cfg.endpoint = "http://127.0.0.1:" + std::to_string(provider.port());
  cfg.model = "claude-opus-4-6";
  shared->set_upstream("main", Upstream{cfg, std::string("sk-ant-host-key")});

  std::vector<Route> routes;
  for (const char* path : {"/w/{label}/v1/chat/completions", "/w/{label}/chat/completions"}) {
    routes.push_back({"POST", path, [&](ServerRequest in, Respond respond) { chat_route(shared, std::move(in), respond); },
                      kChatBodyLimit, openai_error(413, "too large")});
  }
  auto server = LocalServer::start(runtime, std::move(routes));
  if (!server) return 1;
  std::cout << json{{"port", (*server)->port()}, {"token", shared->token_for("main")}, {"ledger", ledger.string()}}.dump()
            << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "refusals") std::cout << json(anthropic.refusals()).dump() << std::endl;
    if (line == "requests") {
      json seen = json::array();
      for (const auto& request : provider.requests()) {
        json body = json::parse(request.body, nullptr, false);
        json headers = json::object();
        for (const auto& [name, value] : request.headers) {
          std::string lower = name;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          headers[lower] = value;
        }
        seen.push_back({{"target", request.target}, {"headers", headers}, {"body", body.is_discarded() ? json() : body}});
      }
      std::cout << seen.dump() << std::endl;
    }
  }
  (*server)->stop();
  provider.stop();
  (void)runtime.stop();
  std::filesystem::remove_all(*folder);
  return 0;
}
