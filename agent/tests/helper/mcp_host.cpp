// Runs the assistant's local server for the MCP client tests: window "main"
// holds three tools, and its page answers every tool call at once with the
// call it saw ({"args", "name"} as text), or with an error for the tool
// "refuse". Window "shut" is open but its panel is not. Prints
// {"port", "token", "shutToken", "tools"} on one line, then serves until its
// input closes.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/runtime.hpp"
#include "base/atomic_file.hpp"
#include "base/runtime.hpp"

using nlohmann::json;
using namespace quorvane_agent;

namespace {

class AnsweringWindow : public Events {
 public:
  std::weak_ptr<Shared> shared;

  bool to_window(const std::string& label, const std::string& event, json payload) override {
    if (label != "main") return false;
    if (event != "agent-tool-call") return true;
    auto held = shared.lock();
    if (!held) return false;
    auto sender = take_pending(held->pending_calls(), payload.value("callId", ""), label);
    if (!sender) return true;
    const bool refuse = payload.value("name", "") == "refuse";
    const json seen = {{"args", payload["args"]}, {"name", payload["name"]}};
    (void)sender->send(json{{"isError", refuse}, {"text", refuse ? "The reader said no." : seen.dump()}});
    return true;
  }
  bool has_window(const std::string& label) override { return label == "main" || label == "shut"; }
  void detach(const std::string&) override {}
};

}  // namespace

int main() {
  const json tools = json::parse(R"([
    {"name": "read_lesson", "description": "Reads the open lesson.",
     "inputSchema": {"type": "object", "properties": {}}},
    {"name": "edit", "description": "Replaces a block of the draft.",
     "inputSchema": {"type": "object", "properties": {"at": {"type": "integer"}, "text": {"type": "string"}},
                     "required": ["at", "text"]}},
    {"name": "refuse", "description": "A tool the reader declines.",
     "inputSchema": {"type": "object"}, "annotations": {"destructiveHint": true}}
  ])");

  auto folder = quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "quorvane-mcp-host-");
  if (!folder) return 1;
  quorvane_base::Runtime tasks;
  if (!tasks.start(1, 2)) return 1;
  auto events = std::make_shared<AnsweringWindow>();
  RuntimeOptions options;
  options.scratch_parent = *folder / "scratch";
  auto runtime = Runtime::start(events, *folder / "agent", tasks, options);
  if (!runtime) {
    std::cerr << runtime.message() << std::endl;
    return 1;
  }
  Shared& shared = (*runtime)->shared();
  events->shared = (*runtime)->shared_handle();
  shared.set_tools("main", tools.get<std::vector<json>>());
  shared.set_tools("shut", tools.get<std::vector<json>>());
  std::cout << json{{"port", (*runtime)->port()},
                    {"token", shared.token_for("main")},
                    {"shutToken", shared.token_for("shut")},
                    {"tools", tools}}
                   .dump()
            << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  runtime->reset();
  (void)tasks.stop();
  std::filesystem::remove_all(*folder);
  return 0;
}
