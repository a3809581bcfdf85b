#include "agent/mcp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "base/json.hpp"

namespace quorvane_agent::mcp {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 5> kVersions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                       "2026-07-28"};
constexpr std::string_view kNewest = "2026-07-28";

constexpr std::string_view kWindowClosed = "The document window is closed.";
constexpr std::string_view kPanelClosed = "The assistant panel in that window is closed.";
constexpr std::string_view kStoppedAnswering = "The document window stopped answering.";
constexpr std::string_view kTimedOut =
    "Timed out waiting for the app (an approval nobody answered is withdrawn; nothing was changed).";

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

bool has_tool(const std::vector<json>& tools, const std::string& name) {
  return std::any_of(tools.begin(), tools.end(), [&](const json& tool) {
    const json* tool_name = member(tool, "name");
    return tool_name && tool_name->is_string() && tool_name->get_ref<const std::string&>() == name;
  });
}

// Removes the call's entry when it is still there; false when someone took it.
bool withdraw(Shared& shared, const std::string& call_id) {
  auto& pending = shared.pending_calls();
  std::lock_guard lock(pending.mutex);
  return pending.calls.erase(call_id) > 0;
}

Reply json_answer(const json& value) { return Reply{200, "application/json", value.dump(), nullptr}; }

Reply accepted() { return Reply{202, "", "", nullptr}; }

}  // namespace

json rpc_ok(json id, json result) {
  return json{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json rpc_err(json id, std::int64_t code, std::string_view message) {
  return json{{"error", {{"code", code}, {"message", message}}}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

std::string negotiate(const std::optional<std::string>& requested) {
  if (requested && std::find(kVersions.begin(), kVersions.end(), *requested) != kVersions.end()) return *requested;
  return std::string(kNewest);
}

json tool_result(std::string_view text, bool is_error) {
  return json{{"content", json::array({json{{"text", text}, {"type", "text"}}})}, {"isError", is_error}};
}

json page_answer_to_result(const json& answer) {
  const json* text = member(answer, "text");
  const json* is_error = member(answer, "isError");
  return tool_result(text && text->is_string() ? text->get_ref<const std::string&>() : std::string(),
                     is_error && is_error->is_boolean() ? is_error->get<bool>() : false);
}

// A message that asks for a reply: its method, id and parameters (an empty
// object when it has none). Notifications and anything without a method are
// not requests.
struct Request {
  const std::string& method;
  const json& id;
  const json& params;
};

std::optional<Request> request_of(const json& message) {
  const json* method = member(message, "method");
  if (!method || !method->is_string()) return std::nullopt;
  const json* id = member(message, "id");
  if (!id || id->is_null()) return std::nullopt;
  static const json kNoParams = json::object();
  const json* given = member(message, "params");
  return Request{method->get_ref<const std::string&>(), *id, given ? *given : kNoParams};
}

// The tool a call names; an empty name when it names none.
const std::string& called_tool(const json& params) {
  static const std::string kNone;
  const json* tool = member(params, "name");
  return tool && tool->is_string() ? tool->get_ref<const std::string&>() : kNone;
}

Step step(const json& message, const std::vector<json>& tools) {
  const auto request = request_of(message);
  if (!request) return std::monostate{};
  const json* id = &request->id;
  const json& params = request->params;
  const auto& name = request->method;

  if (name == "ping") return rpc_ok(*id, json::object());
  if (name == "initialize") {
    const json* asked = member(params, "protocolVersion");
    std::optional<std::string> requested;
    if (asked && asked->is_string()) requested = asked->get<std::string>();
    return rpc_ok(*id, json{{"capabilities", {{"tools", {{"listChanged", false}}}}},
                            {"protocolVersion", negotiate(requested)},
                            {"serverInfo", {{"name", "quorvane"}, {"version", "0.1.0"}}}});
  }
  if (name == "tools/list") return rpc_ok(*id, json{{"tools", json(tools)}});
  if (name == "tools/call") {
    const std::string& tool_name = called_tool(params);
    if (!has_tool(tools, tool_name)) return rpc_ok(*id, tool_result(fmt::format("No such tool: {}", tool_name), true));
    const json* args = member(params, "arguments");
    return ToolCall{tool_name, args ? *args : json::object(), *id};
  }
  return rpc_err(*id, -32601, "Method not found");
}

json call_window(const std::shared_ptr<Shared>& shared, const std::string& label, const ToolCall& call,
                 std::chrono::milliseconds wait, const std::shared_ptr<ClientWatch>& watch) {
  const auto& events = shared->events();
  if (!events || !events->has_window(label)) return tool_result(kWindowClosed, true);
  const std::string call_id = shared->next_id("t");
  auto [sender, receiver] = one_shot<json>();
  {
    auto& pending = shared->pending_calls();
    std::lock_guard lock(pending.mutex);
    pending.calls.insert_or_assign(call_id, PendingCall{label, std::move(sender)});
  }
  if (!events->to_window(label, "agent-tool-call", json{{"args", call.args}, {"callId", call_id}, {"name", call.name}})) {
    withdraw(*shared, call_id);
    return tool_result(kPanelClosed, true);
  }
  // The window is told that the call it may be asking the user about has
  // gone; withdrawing the entry also ends the wait below.
  auto expire = [weak = std::weak_ptr<Shared>(shared), label, call_id] {
    auto alive = weak.lock();
    if (alive && withdraw(*alive, call_id)) alive->events()->to_window(label, "agent-tool-expired", json{{"callId", call_id}});
  };
  if (watch) watch->on_gone(expire);
  if (auto answer = receiver.wait_for(wait)) return page_answer_to_result(*answer);
  if (watch && watch->gone()) return tool_result(kTimedOut, true);  // nobody reads it
  if (receiver.closed()) return tool_result(kStoppedAnswering, true);
  if (!withdraw(*shared, call_id)) {
    // The window took the call just as the wait ran out: its answer is on
    // its way and is worth more than the time-out.
    if (auto answer = receiver.wait_for(std::chrono::seconds(1))) return page_answer_to_result(*answer);
    if (receiver.closed()) return tool_result(kStoppedAnswering, true);
  }
  events->to_window(label, "agent-tool-expired", json{{"callId", call_id}});
  return tool_result(kTimedOut, true);
}

namespace {

// One call's wait without a thread, shared by its answer, its deadline and
// its client's leaving; the first of them ends it.
struct Road {
  std::atomic<bool> finished{false};
  std::mutex mutex;  // guards receiver and cancel
  std::optional<OneShotReceiver<json>> receiver;
  std::function<void()> cancel;
  std::function<void(json)> done;
};

void finish(const std::shared_ptr<Road>& road, json result) {
  if (road->finished.exchange(true)) return;
  std::function<void()> cancel;
  std::optional<OneShotReceiver<json>> receiver;
  {
    std::lock_guard lock(road->mutex);
    cancel = std::move(road->cancel);
    // From now on a late answer is refused, so the window hears that the
    // call no longer waits.
    receiver = std::move(road->receiver);
    road->receiver.reset();
  }
  receiver.reset();
  if (cancel) cancel();
  road->done(std::move(result));
}

}  // namespace

void call_window_async(const std::shared_ptr<Shared>& shared, const std::string& label, const ToolCall& call,
                       std::chrono::milliseconds wait, const std::shared_ptr<ClientWatch>& watch,
                       const decltype(Options::after)& after, std::function<void(json)> done) {
  const auto& events = shared->events();
  if (!events || !events->has_window(label)) return done(tool_result(kWindowClosed, true));
  const std::string call_id = shared->next_id("t");
  auto [sender, receiver] = one_shot<json>();
  {
    auto& pending = shared->pending_calls();
    std::lock_guard lock(pending.mutex);
    pending.calls.insert_or_assign(call_id, PendingCall{label, std::move(sender)});
  }
  if (!events->to_window(label, "agent-tool-call", json{{"args", call.args}, {"callId", call_id}, {"name", call.name}})) {
    withdraw(*shared, call_id);
    return done(tool_result(kPanelClosed, true));
  }
  auto road = std::make_shared<Road>();
  road->done = std::move(done);
  road->receiver.emplace(std::move(receiver));

  // The answer, or the sender dropped. The callback only looks the road up,
  // so the pending entry never keeps it alive.
  const std::weak_ptr<Road> seen = road;
  auto ready = [seen, watch] {
    auto held = seen.lock();
    if (!held) return;
    std::optional<json> answer;
    bool closed = false;
    {
      std::lock_guard lock(held->mutex);
      if (!held->receiver) return;
      answer = held->receiver->take();
      closed = !answer && held->receiver->closed();
    }
    if (answer) return finish(held, page_answer_to_result(*answer));
    // A call withdrawn because its client left is answered to nobody.
    if (closed) finish(held, tool_result(watch && watch->gone() ? kTimedOut : kStoppedAnswering, true));
  };
  // Nobody else holds the road yet; an answer given already ends it here.
  road->receiver->on_ready(ready);
  if (road->finished) return;

  // The deadline holds the road until it fires or is cancelled.
  const std::weak_ptr<Shared> weak = shared;
  auto cancel = after(wait, [road, weak, label, call_id] {
    if (road->finished) return;
    auto alive = weak.lock();
    if (!alive) return;
    std::optional<PendingCall> taken;
    {
      auto& pending = alive->pending_calls();
      std::lock_guard lock(pending.mutex);
      if (auto found = pending.calls.find(call_id); found != pending.calls.end()) {
        taken.emplace(std::move(found->second));
        pending.calls.erase(found);
      }
    }
    // Taken by the window just as the wait ran out: its answer, or its
    // dropping the call, ends the road.
    if (!taken) return;
    alive->events()->to_window(label, "agent-tool-expired", json{{"callId", call_id}});
    finish(road, tool_result(kTimedOut, true));
    // `taken` goes last, so dropping its sender finds the road finished.
  });
  bool already = false;
  {
    std::lock_guard lock(road->mutex);
    already = road->finished;
    if (!already) road->cancel = std::move(cancel);
  }
  if (already) {
    cancel();
    return;
  }
  if (watch) {
    watch->on_gone([weak, label, call_id] {
      auto alive = weak.lock();
      if (alive && withdraw(*alive, call_id)) alive->events()->to_window(label, "agent-tool-expired", json{{"callId", call_id}});
    });
  }
}

namespace {

// One message's reply against the window's tool list, if it has one. May
// block (tool calls).
std::optional<json> answer_message(const std::shared_ptr<Shared>& shared, const std::string& label, const json& message,
                                   const std::vector<json>& tools, std::chrono::milliseconds wait,
                                   const std::shared_ptr<ClientWatch>& watch) {
  Step outcome = step(message, tools);
  if (auto* reply = std::get_if<json>(&outcome)) return std::move(*reply);
  if (auto* call = std::get_if<ToolCall>(&outcome)) return rpc_ok(call->id, call_window(shared, label, *call, wait, watch));
  return std::nullopt;
}

// Whether the message is a call for the window, told without building any
// reply (a list is not copied to be thrown away).
bool calls_window(const json& message, const std::vector<json>& tools) {
  const auto request = request_of(message);
  return request && request->method == "tools/call" && has_tool(tools, called_tool(request->params));
}

}  // namespace

std::optional<json> handle_message(const std::shared_ptr<Shared>& shared, const std::string& label, const json& message,
                                   std::chrono::milliseconds wait, const std::shared_ptr<ClientWatch>& watch) {
  return answer_message(shared, label, message, *shared->tools_for(label), wait, watch);
}

void handle_post(const std::shared_ptr<Shared>& shared, ServerRequest request, Respond respond,
                 const Options& options) {
  if (!shared->authorized_for(request.label, request.headers)) return respond(Reply{401, "", "", nullptr});
  auto parsed = quorvane_base::parse_json(request.body);
  if (!parsed) return respond(Reply{400, "application/json", rpc_err(nullptr, -32700, "Parse error").dump(), nullptr});
  json body = std::move(*parsed);
  // The window's list as it is now; a new list replaces it whole.
  const auto tools = shared->tools_for(request.label);

  if (!body.is_array()) {
    // Messages without a tool call are answered here, on the server's thread.
    Step outcome = step(body, *tools);
    if (auto* reply = std::get_if<json>(&outcome)) return respond(json_answer(*reply));
    auto* call = std::get_if<ToolCall>(&outcome);
    if (!call) return respond(accepted());
    const json id = call->id;
    if (options.after) {
      return call_window_async(shared, request.label, *call, options.wait, request.watch, options.after,
                               [id, respond = std::move(respond)](json result) { respond(json_answer(rpc_ok(id, std::move(result)))); });
    }
    auto answer = [shared, label = request.label, call = std::move(*call), wait = options.wait, watch = request.watch,
                   respond = std::move(respond)] {
      respond(json_answer(rpc_ok(call.id, call_window(shared, label, call, wait, watch))));
    };
    if (!options.wait_on) return answer();
    return options.wait_on(std::move(answer));
  }

  auto answer_all = [shared, tools, label = request.label, wait = options.wait,
                     watch = request.watch](const json& body) -> Reply {
    json replies = json::array();
    for (const auto& message : body) {
      // A client that left takes no more of its batch to the window.
      if (watch && watch->gone()) break;
      if (auto reply = answer_message(shared, label, message, *tools, wait, watch)) replies.push_back(std::move(*reply));
    }
    return replies.empty() ? accepted() : json_answer(replies);
  };
  const bool waits = std::any_of(body.begin(), body.end(), [&tools](const json& message) { return calls_window(message, *tools); });
  if (!waits || !options.wait_on) return respond(answer_all(body));
  options.wait_on([answer_all, body = std::move(body), respond = std::move(respond)] { respond(answer_all(body)); });
}

Reply refuse_get() { return Reply{405, "", "", nullptr}; }

}  // namespace quorvane_agent::mcp
