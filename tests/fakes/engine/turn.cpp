#include "turn.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <vector>

#include "base/http_client.hpp"

extern char** environ;

namespace quorvane_fakes {

namespace fs = std::filesystem;
using nlohmann::json;
namespace http = quorvane_base::http;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// "KEY: value" of the home's config.yaml.
std::string yaml_value(const std::string& yaml, const std::string& key) {
  std::istringstream lines(yaml);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  }
  return {};
}

// Provider keys where the engine could read them: variables named like a
// key, and key-like texts in its home's files.
json found_keys(const fs::path& home) {
  json keys = json::array();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string pair = *entry;
    const std::string name = pair.substr(0, pair.find('='));
    if (name.find("API_KEY") != std::string::npos || pair.find("=sk-") != std::string::npos) keys.push_back(name);
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(home, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    if (read_file(it->path()).find("sk-") != std::string::npos) keys.push_back(it->path().string());
  }
  return keys;
}

struct Mcp {
  const http::Client& client;
  std::string url;
  std::vector<http::Header> headers;
  int next = 1;

  json post(const json& message) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = headers;
    request.headers.push_back({"Content-Type", "application/json"});
    request.headers.push_back({"Accept", "application/json, text/event-stream"});
    request.body = message.dump();
    auto answer = client.send(request);
    if (!answer || answer->body.empty()) return json();
    return json::parse(answer->body, nullptr, false);
  }
  json call(const std::string& method, json params) {
    return post({{"id", next++}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
};

struct Round {
  std::string content;
  std::string finish;
  std::map<int, json> calls;  // by index: {id, name, arguments}
};

}  // namespace

json take_turn(const std::string& text, const json& mcp_server, const TurnIo& io) {
  const fs::path home = env_or("HOME", "/nonexistent");
  const json provider = json::parse(read_file(home / "config" / "custom_providers" / "quorvane.json"), nullptr, false);
  const std::string yaml = read_file(home / "config" / "config.yaml");
  const std::string base_url = provider.is_object() ? provider.value("base_url", "") : "";
  const std::string key = env_or(provider.is_object() ? provider.value("api_key_env", "").c_str() : "", "");
  const std::string model = json::parse(yaml_value(yaml, "GOOSE_MODEL"), nullptr, false).is_string()
                                ? json::parse(yaml_value(yaml, "GOOSE_MODEL")).get<std::string>()
                                : "";
  const int max_turns = std::atoi(env_or("GOOSE_MAX_TURNS", yaml_value(yaml, "GOOSE_MAX_TURNS")).c_str());
  const std::vector<http::Header> bearer = {{"Authorization", "Bearer " + key}};

  http::ClientOptions options;
  options.read_timeout = std::chrono::seconds(60);
  auto client = http::Client::create(options);
  if (!client) return {{"stopReason", "refusal"}, {"fake", {{"error", client.message()}}}};

  http::Request models;
  models.url = base_url + "/v1/models";
  models.headers = bearer;
  auto listed = client->send(models);
  const int models_status = listed ? listed->status : 0;

  // The window's tools, as the engine lists them before the first round.
  Mcp mcp{*client, mcp_server.value("url", ""), {}};
  if (mcp_server.contains("headers")) {
    for (const auto& header : mcp_server["headers"]) mcp.headers.push_back({header.value("name", ""), header.value("value", "")});
  }
  json tools = json::array();
  if (!mcp.url.empty()) {
    mcp.call("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                            {"clientInfo", {{"name", "fake-engine"}, {"version", "1"}}}});
    mcp.post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    const json listed_tools = mcp.call("tools/list", json::object());
    if (listed_tools.contains("result")) {
      for (const auto& tool : listed_tools["result"].value("tools", json::array())) {
        tools.push_back({{"type", "function"},
                         {"function",
                          {{"name", tool.value("name", "")},
                           {"description", tool.value("description", "")},
                           {"parameters", tool.value("inputSchema", json{{"type", "object"}})}}}});
      }
    }
  }

  json messages = json::array({{{"role", "system"}, {"content", read_file(home / "config" / "prompts" / "system.md")}},
                               {{"role", "user"}, {"content", text}}});
  int rounds = 0;
  std::string stop = "max_turn_requests";
  // Each content piece with the steady-clock nanoseconds of its arrival, for
  // timing the way from the provider to the engine.
  json arrivals = json::array();
  while (rounds < (max_turns > 0 ? max_turns : 1000)) {
    if (io.cancelled()) {
      stop = "cancelled";
      break;
    }
    ++rounds;
    json body = {{"model", model}, {"messages", messages}, {"stream", true}};
    if (!tools.empty()) body["tools"] = tools;
    http::Request chat;
    chat.method = "POST";
    chat.url = base_url + "/v1/chat/completions";
    chat.headers = bearer;
    chat.headers.push_back({"Content-Type", "application/json"});
    chat.body = body.dump();
    Round round;
    std::string pending;
    chat.on_body = [&](std::string_view piece) {
      pending.append(piece);
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("data: ", 0) != 0 || line == "data: [DONE]") continue;
        const json event = json::parse(line.substr(6), nullptr, false);
        if (!event.is_object() || !event.contains("choices")) continue;
        for (const auto& choice : event["choices"]) {
          const json delta = choice.value("delta", json::object());
          if (delta.contains("content") && delta["content"].is_string()) {
            const std::string content = delta["content"].get<std::string>();
            if (!content.empty()) {
              arrivals.push_back({content, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count()});
              round.content += content;
              io.chunk(content);
            }
          }
          for (const auto& call : delta.value("tool_calls", json::array())) {
            json& kept = round.calls[call.value("index", 0)];
            if (call.contains("id")) kept["id"] = call["id"];
            const json function = call.value("function", json::object());
            if (function.contains("name")) kept["name"] = function["name"];
            kept["arguments"] = kept.value("arguments", "") + function.value("arguments", "");
          }
          if (choice.contains("finish_reason") && choice["finish_reason"].is_string()) {
            round.finish = choice["finish_reason"].get<std::string>();
          }
        }
      }
      return true;
    };
    http::Interrupt never;
    auto streamed = client->stream(chat, never);
    if (!streamed || streamed->status != 200) {
      stop = "refusal";
      break;
    }
    if (round.finish != "tool_calls") {
      stop = "end_turn";
      break;
    }
    json assistant = {{"role", "assistant"}, {"content", round.content}, {"tool_calls", json::array()}};
    for (const auto& [index, call] : round.calls) {
      assistant["tool_calls"].push_back({{"id", call.value("id", "")},
                                         {"type", "function"},
                                         {"function", {{"name", call.value("name", "")}, {"arguments", call.value("arguments", "")}}}});
    }
    messages.push_back(assistant);
    // Permission is asked for each call in turn; the allowed calls then run
    // one after the other, or all at once.
    std::vector<std::future<std::string>> results;
    for (const auto& [index, call] : round.calls) {
      if (!io.permission(call.value("name", ""))) {
        std::promise<std::string> declined;
        declined.set_value("The user declined this tool call.");
        results.push_back(declined.get_future());
        continue;
      }
      const json arguments = json::parse(call.value("arguments", "{}"), nullptr, false);
      const json params = {{"name", call.value("name", "")},
                           {"arguments", arguments.is_discarded() ? json::object() : arguments}};
      const auto text_of = [](const json& answer) {
        return answer.contains("result") ? answer["result"]["content"][0].value("text", "") : answer.dump();
      };
      if (!io.parallel_tools) {
        std::promise<std::string> answered;
        answered.set_value(text_of(mcp.call("tools/call", params)));
        results.push_back(answered.get_future());
        continue;
      }
      results.push_back(std::async(std::launch::async, [&mcp, &options, params, text_of, id = mcp.next++] {
        auto own = http::Client::create(options);
        if (!own) return own.message();
        Mcp connection{*own, mcp.url, mcp.headers};
        return text_of(connection.post({{"id", id}, {"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", params}}));
      }));
    }
    int at = 0;
    for (const auto& [index, call] : round.calls) {
      messages.push_back({{"role", "tool"}, {"tool_call_id", call.value("id", "")}, {"content", results.at(at++).get()}});
    }
  }
  return {{"stopReason", stop},
          {"fake",
           {{"keys", found_keys(home)}, {"rounds", rounds}, {"modelsStatus", models_status}, {"arrivals", arrivals}}}};
}

}  // namespace quorvane_fakes
