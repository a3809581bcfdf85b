// `lake serve` played: a Lean language server speaking LSP with
// Content-Length frames on the standard streams.
//
// It answers `initialize` and `shutdown`, keeps the opened texts, publishes
// diagnostics computed from the text when a document is opened (and an empty
// list when it is closed), answers `textDocument/waitForDiagnostics` with {}
// and `$/lean/plainGoal` with a goal that echoes the line and character it
// was asked about. Marker comments in a text steer it:
//
//   a line holding `sorry`       a warning "declaration uses 'sorry'" there
//   --fake:error TEXT            an error diagnostic (also warning, info, hint)
//   --fake:raw JSON              the JSON value, published as a diagnostic as is
//   --fake:goals A | B           the goals at that line are "A" and "B"
//   --fake:goals-empty           an empty goal list at that line
//   --fake:no-goal               a null goal answer at that line
//   --fake:goal-error            an error answer to the goal question there
//   --fake:die [N]               on open: N standard-error lines (3), then exit 1
//
// Scenario words (QUORVANE_FAKE_LAKE_SCENARIO, comma-separated, and those of
// the file ".fake-lake-scenario" in the folder it runs in):
//
//   silent            reads and logs, never writes
//   die-at-start      N standard-error lines, then exit 3 before reading
//   die-on-open       as --fake:die, for every opened text
//   stderr=N          N lines for the two above
//   bad-frame         the diagnostics wait is answered with a frame that has
//                     no Content-Length
//   mute-diagnostics  the diagnostics wait is never answered
//   mute-goals        goal questions are never answered
//   no-diagnostics    nothing is ever published
//   decoded-uris      diagnostics are published under the percent-decoded address
//   reverse           goal answers are held in pairs and sent in reverse order
//   hold              diagnostics waits are held until a `fake/release`
//                     notification frees the oldest
//   server-requests   before answering `initialize`, asks the client two
//                     questions (ids 7 and "seven") and waits for both answers
//
// Requests for tests of the connection itself: `fake/reply` sends
// params.message with the request's id (or as it stands with params.raw),
// `fake/notify` sends each of params.messages, `fake/stderr` writes
// params.lines to standard error and exits with params.exit when given.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_lake.hpp"
#include "fake_tools.hpp"

namespace fake_lake {
namespace {

using nlohmann::json;

struct Scenario {
  std::set<std::string> words;
  int stderr_lines = 3;

  bool has(const std::string& word) const { return words.count(word) > 0; }
};

Scenario read_scenario() {
  Scenario scenario;
  const char* text = std::getenv("QUORVANE_FAKE_LAKE_SCENARIO");
  std::string rest = text ? text : "";
  // A project may carry its own words, for tests that run several servers.
  if (std::FILE* file = std::fopen(".fake-lake-scenario", "r")) {
    char line[256] = {};
    if (std::fgets(line, sizeof line, file)) {
      std::string words = line;
      while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
      rest += "," + words;
    }
    std::fclose(file);
  }
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string word = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    if (word.rfind("stderr=", 0) == 0) {
      scenario.stderr_lines = std::atoi(word.c_str() + 7);
    } else if (!word.empty()) {
      scenario.words.insert(word);
    }
  }
  return scenario;
}

void write_fully(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::_Exit(4);  // the client has gone
    done += static_cast<std::size_t>(n);
  }
}

class Log {
 public:
  Log() {
    if (const char* path = std::getenv("QUORVANE_FAKE_LAKE_LOG"); path && *path) {
      fd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
  }
  // One line per record, in one write, so several fakes can share the file.
  void record(const json& entry) {
    if (fd_ < 0) return;
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    (void)!::write(fd_, line.data(), line.size());
  }

 private:
  int fd_ = -1;
};

void send(const json& message) {
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  write_fully(1, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void answer(const json& id, json result) { send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}); }

void answer_error(const json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

[[noreturn]] void die(int lines, int status) {
  for (int i = 1; i <= lines; ++i) write_fully(2, "fake lake: stderr line " + std::to_string(i) + "\n");
  std::_Exit(status);
}

// One frame from standard input, read strictly: a fake that accepted
// anything would hide faults in the client's framing.
std::optional<json> read_message() {
  std::string header;
  char c = 0;
  while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0) return std::nullopt;
    header.push_back(c);
  }
  const std::string prefix = "Content-Length: ";
  if (header.rfind(prefix, 0) != 0 || header.find("\r\n") != header.size() - 4) {
    std::fprintf(stderr, "fake lake: a frame with the header %s\n", json(header).dump().c_str());
    std::_Exit(5);
  }
  const std::size_t length = std::stoul(header.substr(prefix.size()));
  std::string body(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(0, body.data() + done, length - done);
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return json::parse(body);
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The marker of a line: its name and the text after it.
struct Marker {
  std::string name;
  std::string argument;
};

std::optional<Marker> marker_of(const std::string& line) {
  const auto at = line.find("--fake:");
  if (at == std::string::npos) return std::nullopt;
  std::string rest = line.substr(at + 7);
  const auto space = rest.find(' ');
  return Marker{rest.substr(0, space), space == std::string::npos ? "" : trimmed(rest.substr(space + 1))};
}

json diagnostic(std::size_t line, std::size_t length, int severity, const std::string& message) {
  return {{"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", length}}}}},
          {"severity", severity},
          {"message", message},
          {"source", "Lean 4"}};
}

json diagnostics_of(const std::string& text) {
  if (auto found = recheck_diagnostics(text)) return *found;
  json list = json::array();
  const auto lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string code = line.substr(0, line.find("--fake:"));
    if (code.find("sorry") != std::string::npos) list.push_back(diagnostic(i, line.size(), 2, "declaration uses 'sorry'"));
    const auto marker = marker_of(line);
    if (!marker) continue;
    static const std::map<std::string, int> severities = {{"error", 1}, {"warning", 2}, {"info", 3}, {"hint", 4}};
    if (auto severity = severities.find(marker->name); severity != severities.end()) {
      list.push_back(diagnostic(i, line.size(), severity->second, marker->argument));
    } else if (marker->name == "raw") {
      json raw = json::parse(marker->argument, nullptr, false);
      list.push_back(raw.is_discarded() ? diagnostic(i, line.size(), 1, "fake lake: the raw diagnostic is not JSON")
                                        : raw);
    }
  }
  return list;
}

class LeanServer {
 public:
  LeanServer(Scenario scenario, Log& log) : scenario_(std::move(scenario)), log_(log) {}

  int run() {
    if (scenario_.has("die-at-start")) die(scenario_.stderr_lines, 3);
    while (auto message = read_message()) {
      log_.record({{"received", *message}});
      if (scenario_.has("silent")) continue;
      handle(*message);
    }
    return 0;
  }

 private:
  void handle(const json& message) {
    const bool has_method = message.contains("method") && message["method"].is_string();
    if (!has_method) return client_answer(message);
    const std::string method = message["method"];
    const json params = message.value("params", json());
    if (message.contains("id")) return request(message["id"], method, params);
    notification(method, params);
  }

  // An answer to one of our own questions.
  void client_answer(const json& message) {
    if (!deferred_initialize_) return;
    if (message.value("id", json()) == json(7) || message.value("id", json()) == json("seven")) ++questions_answered_;
    if (questions_answered_ == 2) {
      answer(*deferred_initialize_, initialize_result());
      deferred_initialize_.reset();
    }
  }

  static json initialize_result() {
    return {{"capabilities", {{"textDocumentSync", 1}}}, {"serverInfo", {{"name", "fake lake"}, {"version", "0"}}}};
  }

  void request(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
      if (!scenario_.has("server-requests")) return answer(id, initialize_result());
      deferred_initialize_ = id;
      send({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "window/workDoneProgress/create"}, {"params", {{"token", "t"}}}});
      send({{"jsonrpc", "2.0"}, {"id", "seven"}, {"method", "workspace/configuration"}, {"params", {{"items", json::array()}}}});
      return;
    }
    if (method == "textDocument/waitForDiagnostics") {
      if (scenario_.has("mute-diagnostics")) return;
      if (scenario_.has("bad-frame")) return write_fully(1, "Content-Type: text/plain\r\n\r\n{}");
      if (scenario_.has("hold")) return held_waits_.push_back(id);
      return answer(id, json::object());
    }
    if (method == "$/lean/plainGoal") return plain_goal(id, params);
    if (method == "shutdown") return answer(id, nullptr);
    if (method == "fake/reply") {
      json reply = params.value("message", json::object());
      if (!params.value("raw", false)) {
        reply["id"] = id;
        reply["jsonrpc"] = "2.0";
      }
      return send(reply);
    }
    if (method == "fake/notify") {
      for (const auto& each : params.value("messages", json::array())) send(each);
      return answer(id, nullptr);
    }
    if (method == "fake/stderr") {
      for (const auto& line : params.value("lines", json::array())) write_fully(2, line.get<std::string>() + "\n");
      if (params.contains("exit")) std::_Exit(params["exit"].get<int>());
      return answer(id, nullptr);
    }
    answer_error(id, -32601, "method not found: " + method);
  }

  void notification(const std::string& method, const json& params) {
    if (method == "textDocument/didOpen") {
      const json& document = params["textDocument"];
      const std::string uri = document["uri"];
      const std::string text = document["text"];
      if (scenario_.has("die-on-open")) die(scenario_.stderr_lines, 1);
      for (const auto& line : lines_of(text)) {
        if (auto marker = marker_of(line); marker && marker->name == "die") {
          die(marker->argument.empty() ? 3 : std::atoi(marker->argument.c_str()), 1);
        }
      }
      texts_[uri] = text;
      publish(uri, diagnostics_of(text));
    } else if (method == "textDocument/didClose") {
      const std::string uri = params["textDocument"]["uri"];
      texts_.erase(uri);
      publish(uri, json::array());
    } else if (method == "fake/release") {
      if (held_waits_.empty()) return;
      answer(held_waits_.front(), json::object());
      held_waits_.pop_front();
    } else if (method == "exit") {
      std::_Exit(0);
    }
  }

  void publish(const std::string& uri, json list) {
    if (scenario_.has("no-diagnostics")) return;
    const std::string address = scenario_.has("decoded-uris") ? percent_decoded(uri) : uri;
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", address}, {"diagnostics", std::move(list)}}}});
  }

  void plain_goal(const json& id, const json& params) {
    if (scenario_.has("mute-goals")) return;
    const std::string uri = params["textDocument"]["uri"];
    const auto text = texts_.find(uri);
    if (text == texts_.end()) return answer_error(id, -32602, "no open document " + uri);
    const std::size_t line = params["position"]["line"];
    const std::size_t character = params["position"]["character"];
    const auto lines = lines_of(text->second);
    std::optional<Marker> marker = line < lines.size() ? marker_of(lines[line]) : std::nullopt;

    json result;
    if (marker && marker->name == "no-goal") {
      result = nullptr;
    } else if (marker && marker->name == "goals-empty") {
      result = {{"goals", json::array()}, {"rendered", ""}};
    } else if (marker && marker->name == "goal-error") {
      return answer_error(id, -32602, "no goals at line " + std::to_string(line));
    } else if (marker && marker->name == "goals") {
      json goals = json::array();
      std::string rest = marker->argument;
      for (;;) {
        const auto bar = rest.find('|');
        goals.push_back(trimmed(rest.substr(0, bar)));
        if (bar == std::string::npos) break;
        rest = rest.substr(bar + 1);
      }
      result = {{"goals", goals}, {"rendered", ""}};
    } else {
      const std::string echo = "line " + std::to_string(line) + ", character " + std::to_string(character);
      result = {{"goals", json::array({echo})}, {"rendered", "```lean\n" + echo + "\n```"}};
    }
    if (!scenario_.has("reverse")) return answer(id, std::move(result));
    held_goals_.emplace_back(id, std::move(result));
    if (held_goals_.size() < 2) return;
    for (auto held = held_goals_.rbegin(); held != held_goals_.rend(); ++held) answer(held->first, held->second);
    held_goals_.clear();
  }

  Scenario scenario_;
  Log& log_;
  std::map<std::string, std::string> texts_;
  std::optional<json> deferred_initialize_;
  int questions_answered_ = 0;
  std::deque<json> held_waits_;
  std::vector<std::pair<json, json>> held_goals_;
};

}  // namespace

int serve(const std::vector<std::string>& args) {
  Log log;
  char cwd[4096] = {};
  const char* path = std::getenv("PATH");
  log.record({{"start",
               {{"args", args},
                {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
                {"PATH", path ? json(path) : json(nullptr)},
                {"pid", ::getpid()}}}});
  return LeanServer(read_scenario(), log).run();
}

}  // namespace fake_lake
