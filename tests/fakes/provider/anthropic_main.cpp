// `anthropic-double`: the provider double playing Anthropic's Messages API as
// a program of its own, for tests in other languages. It prints {"port":N}
// on one line, then reads one JSON object per line on standard input and
// answers each with one line:
//   {"reply":{…message…},"shape":{…}}  queues a message → {"queued":true}
//   {"error":{"status":N,"type":T,"message":M}}  queues an error → {"queued":true}
//   {"keep_alive":true}   queues a stream of pings only → {"queued":true}
//   {"refusals":true}     → {"refusals":[…]}
// A shape's keys: "crlf", "piece", "stop", "overloaded_after", "cut_after".
// It stops when standard input closes.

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
      act.pieces.assign(3, "event: ping\ndata: {\"type\": \"ping\"}\n\n");
      anthropic.act(act);
    }
    std::cout << json{{"queued", true}}.dump() << std::endl;
  }
  provider.stop();
  return 0;
}
