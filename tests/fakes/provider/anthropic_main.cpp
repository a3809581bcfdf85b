// `anthropic-double`: the provider double playing Anthropic's Messages API as
// a program of its own, for tests in other languages. It prints {"port":N}
// on one line, then reads one JSON object per line on standard input and
// answers each with one line:
//   {"reply":{…message…},"shape":{…}}  queues a message → {"queued":true}
//   {"error":{"status":N,"type":T,"message":M}}  queues an error → {"queued":true}
//   {"keep_alive":true}   queues a stream of pings only → {"queued":true}
//   {"keep_alive":{"text":T,"pings":N,"pace_ms":M}}  queues a stream that
//                         starts a message with the text T, then pings N
//                         times, M ms apart, and never finishes it → {"queued":true}
//   {"refusals":true}     → {"refusals":[…]}
//   {"requests":true}     → {"requests":[{"method","target","headers","body"}]}
// A shape's keys: "crlf", "piece", "stop", "overloaded_after", "cut_after".
// It stops when standard input closes.

#include <chrono>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "anthropic_role.hpp"
#include "provider.hpp"

using nlohmann::json;

int main() {
  quorvane_fakes::ProviderDouble provider;
  quorvane_fakes::AnthropicRole anthropic;
  // Anthropic's own client sends its key as a bearer token.
  anthropic.allow_bearer();
  anthropic.play_on(provider);
  std::cout << json{{"port", provider.port()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    const json given = json::parse(line, nullptr, false);
    if (!given.is_object()) {
      std::cout << json{{"error", "not a JSON object"}}.dump() << std::endl;
      continue;
    }
    if (given.contains("refusals")) {
      std::cout << json{{"refusals", anthropic.refusals()}}.dump() << std::endl;
      continue;
    }
    if (given.contains("requests")) {
      json seen = json::array();
      for (const auto& request : provider.requests()) {
        seen.push_back({{"method", request.method}, {"target", request.target}, {"headers", request.headers},
                        {"body", request.body}});
      }
      std::cout << json{{"requests", std::move(seen)}}.dump() << std::endl;
      continue;
    }
    if (given.contains("reply")) {
      quorvane_fakes::StreamShape shape;
      const json spec = given.value("shape", json::object());
      shape.crlf = spec.value("crlf", false);
      shape.piece = spec.value("piece", std::size_t{0});
      shape.stop = spec.value("stop", true);
      if (spec.contains("overloaded_after")) shape.overloaded_after = spec["overloaded_after"].get<std::size_t>();
      if (spec.contains("cut_after")) shape.cut_after = spec["cut_after"].get<std::size_t>();
      anthropic.reply(given["reply"], shape);
    } else if (given.contains("error")) {
      const json& error = given["error"];
      anthropic.error(error.value("status", 500), error.value("type", std::string("api_error")), error.value("message", std::string()));
    } else if (given.contains("keep_alive")) {
      quorvane_fakes::ProviderAct act;
      act.kind = quorvane_fakes::ProviderAct::Kind::chunked;
      act.content_type = "text/event-stream";
      const json& slow = given["keep_alive"];
      const std::string ping = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
      if (slow.is_object()) {
        const auto event = [](const std::string& name, const json& data) {
          return "event: " + name + "\ndata: " + data.dump() + "\n\n";
        };
        act.pieces.push_back(event(
            "message_start", {{"type", "message_start"},
                              {"message", {{"id", "msg_slow"}, {"type", "message"}, {"role", "assistant"},
                                           {"model", "double"}, {"content", json::array()}, {"stop_reason", nullptr},
                                           {"usage", {{"input_tokens", 5}, {"output_tokens", 0}}}}}}));
        act.pieces.push_back(event("content_block_start", {{"type", "content_block_start"},
                                                           {"index", 0},
                                                           {"content_block", {{"type", "text"}, {"text", ""}}}}));
        act.pieces.push_back(event("content_block_delta",
                                   {{"type", "content_block_delta"},
                                    {"index", 0},
                                    {"delta", {{"type", "text_delta"}, {"text", slow.value("text", std::string())}}}}));
        act.pieces.insert(act.pieces.end(), slow.value("pings", std::size_t{3}), ping);
        act.pace = std::chrono::milliseconds(slow.value("pace_ms", 0));
      } else {
        act.pieces.assign(3, ping);
      }
      anthropic.act(act);
    }
    std::cout << json{{"queued", true}}.dump() << std::endl;
  }
  provider.stop();
  return 0;
}
