// A stand-in for the assistant engine, started as "{program} [--scenario S] acp".
// It speaks ACP the way the real engine does: JSON-RPC 2.0, one message per
// line on standard input and output. It answers "initialize" (reporting its
// pid, working folder and environment under "fake", so tests can check how
// it was started) and "session/new", and each "session/prompt" does what the
// text of its first block says:
//
//   anything else        answers {"stopReason": "end_turn", "echo": text,
//                        "requestId": the prompt's id}
//   update               a session update for the session, one for a session
//                        nobody owns, then the answer
//   permission           asks permission and answers with the reply's result
//   permission-foreign   asks permission for a session nobody owns
//   unsupported          sends a request the client does not serve and
//                        answers with the whole reply
//   garbage              writes non-JSON, an empty line, an array, invalid
//                        UTF-8, answers to unknown ids and an update with
//                        invalid UTF-8, then the answer
//   long N               an update whose text is N letters, then the answer
//   stderr N             N lines on standard error, then the answer
//   bad-stderr           invalid UTF-8 and then far more than a pipe holds on
//                        standard error, then the answer
//   exit N               N lines on standard error, then exits with status 3
//   hang                 never answers
//   wait-cancel          answers {"stopReason": "cancelled"} once
//                        "session/cancel" arrives for the session
//   close-stdout         closes standard output and lives on
//   turn TEXT            a real turn, as the engine takes one: reads its
//                        provider, model and turn limit from its home, lists
//                        the models, lists the session's MCP tools, then
//                        streams chat completions with the history and the
//                        tools, sending each content piece as a message
//                        chunk, asking permission before each tool call and
//                        calling it over MCP when allowed, until the model
//                        stops; answers {"stopReason", "fake": {"keys": the
//                        provider keys it found in its environment or home,
//                        "rounds", "arrivals": [piece, steady-clock ns]}}
//
// Scenarios chosen at start: "normal"; "exit-at-start" (three lines on
// standard error, then status 3); "silent" (reads everything, answers nothing);
// "no-session-id-once" (the first "session/new" is answered without a
// session id, later ones as usual); "silent-session" (answers "initialize",
// then nothing); "turn" (every prompt is a real turn); "turn-auto" (the same,
// calling tools without asking permission); "turn-parallel" (the same as
// "turn-auto", calling a round's tools all at once).

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "turn.hpp"

extern char** environ;

namespace {

using nlohmann::json;

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::_Exit(4);
    done += static_cast<std::size_t>(n);
  }
}

void send(const json& message) { write_all(1, message.dump() + "\n"); }
void send_raw(const std::string& line) { write_all(1, line + "\n"); }
void error_line(const std::string& line) { write_all(2, line + "\n"); }

void answer(const json& id, json result) {
  send({{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

json update_for(const std::string& session, const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "session/update"},
          {"params",
           {{"sessionId", session},
            {"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}}}}}};
}

class Engine {
 public:
  explicit Engine(std::string scenario) : scenario_(std::move(scenario)) {}

  // One message from the client, from what an earlier wait set aside or
  // from standard input; none at the end of the input.
  std::optional<json> next() {
    if (!backlog_.empty()) {
      json message = std::move(backlog_.front());
      backlog_.pop_front();
      return message;
    }
    return read();
  }

  void handle(const json& message) {
    const std::string method = message.value("method", "");
    const bool is_request = message.contains("id") && !message["id"].is_null();
    if (method == "initialize" && is_request) {
      json env = json::object();
      for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string pair = *entry;
        const auto equals = pair.find('=');
        env[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
      }
      char cwd[4096] = {};
      answer(message["id"], {{"protocolVersion", 1},
                             {"agentCapabilities", json::object()},
                             {"fake", {{"pid", ::getpid()}, {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""}, {"env", env}}}});
    } else if (method == "session/new" && is_request) {
      if (scenario_ == "no-session-id-once" && sessions_ == 0 && !refused_session_) {
        refused_session_ = true;
        answer(message["id"], {{"sessionId", 17}});
        return;
      }
      const std::string session = "fake-" + std::to_string(++sessions_);
      const json params = message.value("params", json::object());
      if (params.contains("mcpServers") && params["mcpServers"].is_array() && !params["mcpServers"].empty()) {
        mcp_servers_[session] = params["mcpServers"][0];
      }
      answer(message["id"], {{"sessionId", session}, {"fake", {{"params", message.value("params", json())}}}});
    } else if (method == "session/prompt" && is_request) {
      prompt(message);
    } else if (method == "session/cancel") {
      cancelled_[message["params"].value("sessionId", "")] = true;
    } else if (is_request) {
      send({{"error", {{"code", -32601}, {"message", "Method not found"}}}, {"id", message["id"]}, {"jsonrpc", "2.0"}});
    }
  }

 private:
  std::optional<json> read() {
    std::string line;
    while (std::getline(std::cin, line)) {
      json message = json::parse(line, nullptr, false);
      if (!message.is_discarded()) return message;
      error_line("fake engine: not JSON: " + line);
    }
    return std::nullopt;
  }

  // Reads until the response to our request `id` arrives; whatever else
  // comes meanwhile is kept for the main loop.
  json await_response(const json& id) {
    for (;;) {
      auto message = read();
      if (!message) std::_Exit(0);
      if (!message->contains("method") && message->value("id", json()) == id) return *message;
      if (message->value("method", "") == "session/cancel") {
        handle(*message);
      } else {
        backlog_.push_back(std::move(*message));
      }
    }
  }

  void prompt(const json& message) {
    const json& id = message["id"];
    const json params = message.value("params", json::object());
    const std::string session = params.value("sessionId", "");
    std::string text;
    if (params.contains("prompt") && params["prompt"].is_array() && !params["prompt"].empty()) {
      text = params["prompt"][0].value("text", "");
    }
    const std::string command = text.substr(0, text.find(' '));
    const std::string argument = text.find(' ') == std::string::npos ? "" : text.substr(text.find(' ') + 1);
    const int count = argument.empty() ? 0 : std::atoi(argument.c_str());

    if (command == "update") {
      send(update_for(session, "hello"));
      send(update_for("nobody", "lost"));
      answer(id, {{"stopReason", "end_turn"}});
    } else if (command == "permission" || command == "permission-foreign") {
      const json request_id = "perm-" + std::to_string(++asked_);
      send({{"id", request_id},
            {"jsonrpc", "2.0"},
            {"method", "session/request_permission"},
            {"params",
             {{"sessionId", command == "permission" ? session : "nobody"},
              {"toolCall", {{"toolCallId", "call-1"}, {"title", "Write the draft"}}},
              {"options",
               {{{"optionId", "allow"}, {"kind", "allow_once"}, {"name", "Allow"}},
                {{"optionId", "deny"}, {"kind", "reject_once"}, {"name", "Deny"}}}}}}});
      const json reply = await_response(request_id);
      answer(id, {{"stopReason", "end_turn"}, {"permission", reply.value("result", json())}});
    } else if (command == "unsupported") {
      send({{"id", 41},
            {"jsonrpc", "2.0"},
            {"method", "fs/read_text_file"},
            {"params", {{"sessionId", session}, {"path", "/etc/hostname"}}}});
      const json reply = await_response(41);
      answer(id, {{"stopReason", "end_turn"}, {"reply", reply}});
    } else if (command == "garbage") {
      send_raw("this is not json");
      send_raw("");
      send_raw("[1,2]");
      send_raw("\xff\xfe{\"broken\": \"utf-8\"}");
      send({{"id", 999}, {"jsonrpc", "2.0"}, {"result", {{"stopReason", "unknown id"}}}});
      send({{"id", id.dump()}, {"jsonrpc", "2.0"}, {"result", {{"stopReason", "string id"}}}});
      // Raw bytes: nlohmann would refuse to write invalid UTF-8 itself.
      std::string update = update_for(session, "caf@").dump();
      update.replace(update.find('@'), 1, "\xff");
      send_raw(update);
      answer(id, {{"stopReason", "end_turn"}});
    } else if (command == "long") {
      send(update_for(session, std::string(static_cast<std::size_t>(count), 'x')));
      answer(id, {{"stopReason", "end_turn"}});
    } else if (command == "stderr" || command == "exit") {
      for (int i = 1; i <= count; ++i) error_line("engine line " + std::to_string(i));
      if (command == "exit") std::_Exit(3);
      answer(id, {{"stopReason", "end_turn"}});
    } else if (command == "bad-stderr") {
      error_line("broken \xff\xfe text");
      const std::string filler(63, 'e');
      for (int i = 0; i < 4096; ++i) error_line(filler);
      answer(id, {{"stopReason", "end_turn"}});
    } else if (command == "hang") {
      // Never answered.
    } else if (command == "wait-cancel") {
      while (!cancelled_[session]) {
        auto next_message = read();
        if (!next_message) std::_Exit(0);
        if (next_message->value("method", "") == "session/cancel") {
          handle(*next_message);
        } else {
          backlog_.push_back(std::move(*next_message));
        }
      }
      answer(id, {{"stopReason", "cancelled"}});
    } else if (command == "turn" || scenario_.starts_with("turn")) {
      quorvane_fakes::TurnIo io;
      io.parallel_tools = scenario_ == "turn-parallel";
      io.chunk = [&](const std::string& piece) { send(update_for(session, piece)); };
      io.permission = [&](const std::string& tool) {
        if (scenario_ == "turn-auto" || scenario_ == "turn-parallel") return true;
        const json request_id = "perm-" + std::to_string(++asked_);
        send({{"id", request_id},
              {"jsonrpc", "2.0"},
              {"method", "session/request_permission"},
              {"params",
               {{"sessionId", session},
                {"toolCall", {{"toolCallId", request_id}, {"title", tool}}},
                {"options",
                 {{{"optionId", "allow"}, {"kind", "allow_once"}, {"name", "Allow"}},
                  {{"optionId", "deny"}, {"kind", "reject_once"}, {"name", "Deny"}}}}}}});
        const json reply = await_response(request_id);
        const json result = reply.value("result", json::object());
        const json outcome = result.value("outcome", json::object());
        return outcome.value("outcome", "") == "selected" && outcome.value("optionId", "") == "allow";
      };
      io.cancelled = [&] {
        poll_for_cancel();
        return cancelled_[session];
      };
      cancelled_[session] = false;
      const json mcp = mcp_servers_.count(session) ? mcp_servers_[session] : json::object();
      answer(id, quorvane_fakes::take_turn(command == "turn" ? argument : text, mcp, io));
    } else if (command == "close-stdout") {
      ::close(1);
      for (;;) ::pause();
    } else {
      answer(id, {{"stopReason", "end_turn"}, {"echo", text}, {"requestId", id}});
    }
  }

  // Reads what has already arrived without waiting, so a turn in progress
  // notices "session/cancel".
  void poll_for_cancel() {
    for (;;) {
      if (std::cin.rdbuf()->in_avail() <= 0) {
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0) return;
      }
      auto message = read();
      if (!message) std::_Exit(0);
      if (message->value("method", "") == "session/cancel") {
        handle(*message);
      } else {
        backlog_.push_back(std::move(*message));
      }
    }
  }

  std::map<std::string, json> mcp_servers_;
  std::deque<json> backlog_;
  std::map<std::string, bool> cancelled_;
  int sessions_ = 0;
  std::string scenario_;
  bool refused_session_ = false;
  int asked_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string scenario = "normal";
  bool acp = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scenario" && i + 1 < argc) {
      scenario = argv[++i];
    } else if (arg == "acp") {
      acp = true;
    }
  }
  if (!acp) {
    error_line("fake engine: expected the argument acp");
    return 2;
  }
  if (scenario == "exit-at-start") {
    error_line("fake engine: starting");
    error_line("fake engine: no provider configured");
    error_line("fake engine: giving up");
    return 3;
  }
  Engine engine(scenario);
  while (auto message = engine.next()) {
    if (scenario == "silent") continue;
    if (scenario == "silent-session" && message->value("method", "") != "initialize") continue;
    engine.handle(*message);
  }
  return 0;
}
