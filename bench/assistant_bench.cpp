// The assistant in one run, in two halves.
//
// A turn's chunks: the provider double stamps each content piece with the
// moment it writes it; the fake engine notes when each piece reached it
// through the gateway, and the window's events object notes when the
// engine's message chunk carrying it reached the core. The engine's arrival
// is the reference: the difference is what the way back (the engine's
// standard output, the ACP client, the window's events) adds to each chunk.
//
// The tool route: the official MCP client (Node) pings, lists and calls the
// window's tools through the route, the window answering each call at once,
// beside the same client against the MCP library's own server on Node
// serving the same tools (assistant_mcp.mjs prints the figures).

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fstream>

#include "agent/acp.hpp"
#include "agent/runtime.hpp"
#include "base/allocator.hpp"
#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/runtime_asio.hpp"
#include "provider.hpp"

using namespace quorvane_agent;
using nlohmann::json;

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The window: notes when each message chunk reaches the core, by the stamp
// it carries, and answers each tool call at once with the call it saw.
class StampEvents : public Events {
 public:
  std::weak_ptr<Shared> shared;

  bool to_window(const std::string& label, const std::string& event, json payload) override {
    const auto at = now_ns();
    if (event == "agent-tool-call") {
      auto held = shared.lock();
      if (!held) return false;
      auto sender = take_pending(held->pending_calls(), payload.value("callId", ""), label);
      if (sender) (void)sender->send(json{{"text", json{{"args", payload["args"]}, {"name", payload["name"]}}.dump()}});
      return true;
    }
    if (event != "agent-update") return true;
    const auto text = payload["update"]["content"].value("text", "");
    std::lock_guard lock(mutex_);
    delays_ms.push_back(static_cast<double>(at - std::stoll(text)) / 1e6);
    return true;
  }
  bool has_window(const std::string&) override { return true; }
  void detach(const std::string&) override {}
  std::vector<double> taken() {
    std::lock_guard lock(mutex_);
    return std::move(delays_ms);
  }

 private:
  std::mutex mutex_;  // guards delays_ms
  std::vector<double> delays_ms;
};

template <class T>
quorvane_base::awaitable<void> deliver(quorvane_base::awaitable<T> work, std::shared_ptr<std::promise<T>> to) {
  to->set_value(co_await std::move(work));
}

template <class T>
T run(quorvane_base::Runtime& tasks, quorvane_base::awaitable<T> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  quorvane_base::spawn_detached(tasks, deliver(std::move(work), promise));
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const int chunks = argc > 1 ? std::atoi(argv[1]) : 300;
  const int turns = argc > 2 ? std::atoi(argv[2]) : 3;
  auto folder = quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "quorvane-assistant-bench-");
  if (!folder) return 1;
  const auto wrapper = *folder / "goose";
  std::ofstream(wrapper) << "#!/bin/sh\nexec '" << QUORVANE_FAKE_ENGINE << "' --scenario turn \"$@\"\n";
  ::chmod(wrapper.c_str(), 0755);

  quorvane_fakes::ProviderDouble provider;
  quorvane_base::Runtime tasks;
  if (!tasks.start(2, 4)) return 1;
  auto events = std::make_shared<StampEvents>();
  RuntimeOptions options;
  options.scratch_parent = *folder / "scratch";
  auto started = Runtime::start(events, *folder / "agent", tasks, options);
  if (!started) {
    fmt::print(stderr, "{}\n", started.message());
    return 1;
  }
  auto runtime = std::move(*started);
  events->shared = runtime->shared_handle();
  UpstreamCfg cfg;
  cfg.provider = "openai";
  cfg.endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
  cfg.model = "bench-model";
  if (auto ensured = run(tasks, runtime->ensure_engine("main", cfg, std::nullopt, wrapper)); !ensured) {
    fmt::print(stderr, "{}\n", ensured.message());
    return 1;
  }
  auto session = run(tasks, runtime->open_session("main"));
  if (!session) return 1;
  auto client = runtime->client("main");

  std::vector<double> at_engine, at_window;
  for (int turn = 0; turn < turns; ++turn) {
    quorvane_fakes::ProviderAct act;
    act.kind = quorvane_fakes::ProviderAct::Kind::chunked;
    act.content_type = "text/event-stream";
    act.stamped = true;
    act.pace = std::chrono::milliseconds(2);
    for (int i = 0; i < chunks; ++i) {
      act.pieces.push_back(R"(data: {"choices":[{"index":0,"delta":{"content":"{stamp}"}}]})" "\n\n");
    }
    act.pieces.push_back(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})" "\n\ndata: [DONE]\n\n");
    provider.script(act);
    auto answered = std::make_shared<std::promise<quorvane_base::Result<json>>>();
    auto future = answered->get_future();
    client->request("session/prompt",
                    json{{"prompt", {{{"type", "text"}, {"text", "go"}}}}, {"sessionId", session->first}},
                    [answered](quorvane_base::Result<json> result) { answered->set_value(std::move(result)); });
    auto result = future.get();
    if (!result) {
      fmt::print(stderr, "{}\n", result.message());
      return 1;
    }
    for (const auto& arrival : (*result)["fake"]["arrivals"]) {
      at_engine.push_back(static_cast<double>(arrival[1].get<std::int64_t>() - std::stoll(arrival[0].get<std::string>())) / 1e6);
    }
    for (double delay : events->taken()) at_window.push_back(delay);
  }

  const double engine_p50 = quantile(at_engine, 0.5), window_p50 = quantile(at_window, 0.5);
  fmt::print("chunks: {} at the engine, {} at the window ({} turns of {})\n", at_engine.size(), at_window.size(),
             turns, chunks);
  fmt::print("provider -> gateway -> engine (reference): p50 {:.3f} ms, p90 {:.3f} ms\n", engine_p50,
             quantile(at_engine, 0.9));
  fmt::print("provider -> gateway -> engine -> core window events: p50 {:.3f} ms, p90 {:.3f} ms\n", window_p50,
             quantile(at_window, 0.9));
  fmt::print("added by the way back, p50: {:.3f} ms (goal <= 1 ms)\n\n", window_p50 - engine_p50);
  std::fflush(stdout);

  // The tool route, for a window of its own that holds three tools.
  const json tools = json::parse(R"([
    {"name": "read_lesson", "description": "Reads the open lesson.",
     "inputSchema": {"type": "object", "properties": {}}},
    {"name": "edit", "description": "Replaces a block of the draft.",
     "inputSchema": {"type": "object", "properties": {"at": {"type": "integer"}, "text": {"type": "string"}},
                     "required": ["at", "text"]}},
    {"name": "lean_check", "description": "Checks a Lean block.",
     "inputSchema": {"type": "object", "properties": {"code": {"type": "string"}}, "required": ["code"]}}
  ])");
  runtime->shared().set_tools("tools", tools.get<std::vector<json>>());
  quorvane_base::ProcessSpec node;
  node.program = QUORVANE_NODE;
  node.args = {QUORVANE_SOURCE_DIR "/bench/assistant_mcp.mjs",
               "--modules", QUORVANE_SOURCE_DIR "/frontend/node_modules",
               "--url", fmt::format("http://127.0.0.1:{}/mcp/tools", runtime->port()),
               "--token", runtime->shared().token_for("tools"),
               "--tools", tools.dump()};
  node.environment = {{"PATH", "/usr/bin:/bin"}};
  node.stderr_mode = quorvane_base::StreamMode::pipe;
  auto measured = quorvane_base::run(node, "", std::chrono::minutes(10));
  if (!measured) {
    fmt::print(stderr, "{}\n", measured.message());
  } else {
    fmt::print("{}", measured->stdout_bytes);
    if (!measured->status.success()) fmt::print(stderr, "the MCP client {}:\n{}\n", measured->status.describe(), measured->stderr_tail);
  }

  Runtime::shutdown(runtime->take_engines());
  runtime.reset();
  (void)tasks.stop();
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  return 0;
}
