#pragma once
// The window's tools served to its engine over the Model Context Protocol:
// JSON-RPC messages POSTed to "/mcp/{label}". Listing is answered from the
// tools the window gave at start; a call is handed to the window as
// "agent-tool-call" and its answer (or why none came) returned to the engine
// as a tool result, never as a transport error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/local_server.hpp"
#include "agent/shared.hpp"

namespace quorvane_agent::mcp {

// A tool call to hand to the window.
struct ToolCall {
  std::string name;
  nlohmann::json args;
  nlohmann::json id;
};

// What one message gives: no reply (notifications, malformed messages), a
// finished reply, or a call for the window.
using Step = std::variant<std::monostate, nlohmann::json, ToolCall>;

// The JSON-RPC logic apart from the window; pure.
Step step(const nlohmann::json& message, const std::vector<nlohmann::json>& tools);

nlohmann::json rpc_ok(nlohmann::json id, nlohmann::json result);
nlohmann::json rpc_err(nlohmann::json id, std::int64_t code, std::string_view message);
// The asked version when it is one of ours, else the newest.
std::string negotiate(const std::optional<std::string>& requested);
// {"content": [{"text", "type": "text"}], "isError"}
nlohmann::json tool_result(std::string_view text, bool is_error);
// The window's answer {"text", "isError"}; a missing or mistyped member gives
// the empty text or false.
nlohmann::json page_answer_to_result(const nlohmann::json& answer);

struct Options {
  // How long a call waits for its window. The engine gives up on a tool
  // request 900 s after sending it; waiting less here means the window hears
  // "agent-tool-expired" and its approval is withdrawn before the engine
  // drops the request.
  std::chrono::milliseconds wait{std::chrono::seconds(880)};
  // Where a batch's calls wait for their window (they hold a thread while
  // they do); the route must not wait on the server's own threads.
  std::function<void(std::function<void()>)> wait_on;
  // Runs a job once the delay has passed and answers how to cancel it. With
  // it, a call sent alone waits holding no thread: the window's answer, the
  // deadline or the engine leaving ends it wherever that happens, and an
  // answer given at once is answered at once.
  std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> after;
};

// The window road of one call: blocks until the window answers, the call is
// ended for it, or the wait runs out. When the engine leaves the request
// (`watch`), the call is withdrawn from the window as at the deadline.
nlohmann::json call_window(const std::shared_ptr<Shared>& shared, const std::string& label, const ToolCall& call,
                           std::chrono::milliseconds wait, const std::shared_ptr<ClientWatch>& watch = nullptr);
// The window road of one call without blocking: `done` gets the result once,
// on whichever thread ends the wait. `after` arms the deadline.
void call_window_async(const std::shared_ptr<Shared>& shared, const std::string& label, const ToolCall& call,
                       std::chrono::milliseconds wait, const std::shared_ptr<ClientWatch>& watch,
                       const decltype(Options::after)& after, std::function<void(nlohmann::json)> done);
// One message for one window: its reply, if it has one. May block (tool calls).
std::optional<nlohmann::json> handle_message(const std::shared_ptr<Shared>& shared, const std::string& label,
                                             const nlohmann::json& message, std::chrono::milliseconds wait,
                                             const std::shared_ptr<ClientWatch>& watch = nullptr);

// POST "/mcp/{label}": 401 without the window's token, 400 with the parse
// error for a body that is not JSON, a batch's replies in order (200, or 202
// when there are none), one message's reply (200) or 202. Messages without a
// tool call are answered where the request arrived; a lone call waits through
// `options.after` when given, and a batch with calls on `options.wait_on`.
void handle_post(const std::shared_ptr<Shared>& shared, ServerRequest request, Respond respond,
                 const Options& options);
// GET and HEAD on the route: 405 with an empty body.
Reply refuse_get();

}  // namespace quorvane_agent::mcp
