// `provider-double [--address 127.0.0.1]`: the model provider double as a
// program of its own, for tests that drive the whole application. It prints
// {"port":N} on one line, then reads one JSON object per line on standard
// input and answers each with one line:
//   {"act":{…}}       queues the answer to the next request → {"queued":N}
//   {"answer":{"target":T,"act":{…}}}
//                     answers every request for the target T so, before the
//                     queue, until another answer for T → {"answering":T}
//   {"requests":true} → {"requests":[{"method","target","headers","body"}]}
// An act's keys are those of ProviderAct: "kind" ("plain", "chunked", "cut",
// "silence", "stall_after_head", "reset"), "status", "content_type", "body",
// "pieces", "pace_ms", "headers" (whole lines), "usage_piece". It stops when
// standard input closes.

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "provider.hpp"

namespace {

using nlohmann::json;
using quorvane_fakes::ProviderAct;

std::optional<ProviderAct::Kind> kind_named(const std::string& name) {
  static const std::pair<const char*, ProviderAct::Kind> kinds[] = {
      {"plain", ProviderAct::Kind::plain},     {"chunked", ProviderAct::Kind::chunked},
      {"cut", ProviderAct::Kind::cut},         {"silence", ProviderAct::Kind::silence},
      {"reset", ProviderAct::Kind::reset},     {"stall_after_head", ProviderAct::Kind::stall_after_head},
  };
  for (const auto& [known, kind] : kinds) {
    if (name == known) return kind;
  }
  return std::nullopt;
}

// Throws json's own errors for a key of the wrong type.
ProviderAct act_from(const json& given) {
  ProviderAct act;
  if (given.contains("kind")) {
    const auto kind = kind_named(given.at("kind").get<std::string>());
    if (!kind) throw std::invalid_argument("unknown kind " + given.at("kind").dump());
    act.kind = *kind;
  }
  act.status = given.value("status", act.status);
  act.content_type = given.value("content_type", act.content_type);
  act.body = given.value("body", act.body);
  act.pieces = given.value("pieces", act.pieces);
  act.pace = std::chrono::milliseconds(given.value("pace_ms", 0));
  act.extra_headers = given.value("headers", act.extra_headers);
  act.usage_piece = given.value("usage_piece", act.usage_piece);
  return act;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--address" && i + 1 < argc) {
      address = argv[i + 1];
    } else {
      std::cerr << "provider-double: unknown flag " << flag << "\n";
      return 2;
    }
  }
  // Standing answers by target: a test that does not know how often the
  // program will ask (a list asked by the page as well as by a button) gets
  // the same answer each time. Declared before the double, which reads them.
  std::mutex standing_mutex;
  std::map<std::string, ProviderAct> standing;
  quorvane_fakes::ProviderDouble provider(address);
  provider.play([&](const quorvane_fakes::ProviderRequest& request) -> std::optional<ProviderAct> {
    std::lock_guard lock(standing_mutex);
    const auto found = standing.find(request.target);
    if (found == standing.end()) return std::nullopt;
    return found->second;
  });
  std::cout << json{{"port", provider.port()}}.dump() << std::endl;
  std::size_t queued = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    json answer;
    try {
      const json command = json::parse(line);
      if (command.contains("act")) {
        provider.script(act_from(command.at("act")));
        answer = {{"queued", ++queued}};
      } else if (command.contains("answer")) {
        const json& given = command.at("answer");
        const auto target = given.at("target").get<std::string>();
        ProviderAct act = act_from(given.at("act"));
        {
          std::lock_guard lock(standing_mutex);
          standing.insert_or_assign(target, std::move(act));
        }
        answer = {{"answering", target}};
      } else if (command.value("requests", false)) {
        json seen = json::array();
        for (const auto& request : provider.requests()) {
          seen.push_back({{"method", request.method}, {"target", request.target}, {"headers", request.headers},
                          {"body", request.body}});
        }
        answer = {{"requests", std::move(seen)}};
      } else {
        answer = {{"error", "unknown command"}};
      }
    } catch (const std::exception& error) {
      answer = {{"error", error.what()}};
    }
    std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
  }
  provider.stop();
  return 0;
}
