#include "agent/acp.hpp"

#include <fmt/format.h>

#include <deque>
#include <map>
#include <mutex>

#include "agent/text.hpp"

namespace quorvane_agent::acp {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

constexpr std::string_view kNotRunning = "The assistant engine is not running.";
constexpr std::string_view kStopped = "The assistant engine stopped.";

// The system's reason out of the child helper's "Could not start {name}: {reason}.".
std::string start_reason(const std::string& message, const fs::path& program) {
  const std::string prefix = fmt::format("Could not start {}: ", program.filename().string());
  std::string_view reason = message;
  if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
  if (reason.ends_with('.')) reason.remove_suffix(1);
  return std::string(reason);
}

}  // namespace

struct Client::Impl {
  std::shared_ptr<Events> events;
  std::shared_ptr<EngineProcess> process;
  ProcessLimits limits;
  std::atomic<bool> alive{true};
  std::atomic<std::uint64_t> next_id{1};  // request ids and permission numbers alike

  mutable std::mutex pending_mutex;  // guards pending
  std::map<std::uint64_t, ReplyHandler> pending;
  mutable std::mutex sessions_mutex;  // guards sessions
  std::map<std::string, std::string> sessions;  // ACP session id → window label
  mutable std::mutex permissions_mutex;  // guards permissions
  std::map<std::string, json, std::less<>> permissions;  // "p{n}" → the engine's request id
  mutable std::mutex tail_mutex;  // guards tail
  std::deque<std::string> tail;

  void send(const json& message) { process->send_line(wire_text(message)); }

  std::optional<std::string> window_of(const json& params) const {
    if (!params.is_object()) return std::nullopt;
    const auto session = params.find("sessionId");
    if (session == params.end() || !session->is_string()) return std::nullopt;
    std::lock_guard lock(sessions_mutex);
    const auto found = sessions.find(session->get<std::string>());
    if (found == sessions.end()) return std::nullopt;
    return found->second;
  }

  std::optional<ReplyHandler> take_pending(std::uint64_t id) {
    std::lock_guard lock(pending_mutex);
    auto found = pending.find(id);
    if (found == pending.end()) return std::nullopt;
    ReplyHandler handler = std::move(found->second);
    pending.erase(found);
    return handler;
  }

  std::string joined_tail() const {
    std::lock_guard lock(tail_mutex);
    std::string joined;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += tail[i];
    }
    return joined;
  }

  void on_line(std::string line) {
    Incoming incoming = classify(line);
    if (auto* response = std::get_if<Response>(&incoming)) {
      // An answer to an id nobody waits for is dropped.
      if (auto handler = take_pending(response->id)) (*handler)(result_of(response->message));
      return;
    }
    if (auto* notification = std::get_if<Notification>(&incoming)) {
      if (notification->method != "session/update") return;
      if (auto label = window_of(notification->params)) {
        events->to_window(*label, "agent-update", std::move(notification->params));
      }
      return;
    }
    if (auto* request = std::get_if<Request>(&incoming)) {
      const auto label = window_of(request->params);
      if (request->method == "session/request_permission") {
        if (!label) {
          // Nobody could answer it: the engine must not wait forever.
          send(json{{"id", request->id},
                    {"jsonrpc", "2.0"},
                    {"result", {{"outcome", {{"outcome", "cancelled"}}}}}});
          return;
        }
        const std::string request_id = fmt::format("p{}", next_id.fetch_add(1));
        {
          std::lock_guard lock(permissions_mutex);
          permissions.insert_or_assign(request_id, request->id);
        }
        events->to_window(*label, "agent-permission",
                          json{{"params", std::move(request->params)}, {"requestId", request_id}});
        return;
      }
      send(json{{"error",
                 {{"code", -32601}, {"message", fmt::format("{} is not supported by quorvane", request->method)}}},
                {"id", request->id},
                {"jsonrpc", "2.0"}});
      return;
    }
    // Not JSON-RPC: nothing to answer; the conversation goes on.
  }

  void on_error_line(std::string line) {
    std::lock_guard lock(tail_mutex);
    tail.push_back(std::move(line));
    while (tail.size() > kTailLines) tail.pop_front();
  }

  void on_end() {
    alive.store(false);
    std::map<std::uint64_t, ReplyHandler> waiting;
    {
      std::lock_guard lock(pending_mutex);
      waiting.swap(pending);
    }
    for (auto& [id, handler] : waiting) handler(fail(std::string(kStopped)));
    const std::string stderr_text = joined_tail();
    std::vector<std::string> labels;
    {
      std::lock_guard lock(sessions_mutex);
      for (const auto& [session, label] : sessions) labels.push_back(label);
    }
    for (const auto& label : labels) {
      events->to_window(label, "agent-exit", json{{"stderr", stderr_text}});
    }
  }
};

Result<std::shared_ptr<Client>> Client::spawn(std::shared_ptr<Events> events, const fs::path& program,
                                              const std::vector<std::pair<std::string, std::string>>& environment,
                                              const fs::path& working_dir, ProcessLimits limits) {
  quorvane_base::ProcessSpec spec;
  spec.program = program;
  spec.args = {"acp"};
  for (const auto& [name, value] : environment) spec.environment.insert_or_assign(name, value);
  spec.working_dir = working_dir;
  auto process = EngineProcess::start(std::move(spec), limits);
  if (!process) {
    return fail(fmt::format("Could not start the assistant engine ({}): {}",
                            text::lossy_utf8(program.native()), start_reason(process.message(), program)));
  }
  auto impl = std::make_shared<Impl>();
  impl->events = std::move(events);
  impl->process = std::move(*process);
  impl->limits = limits;
  // The reader holds the client's state until the output has ended, so the
  // end is always told to the windows; the process itself is killed as soon
  // as the last Client handle goes.
  impl->process->begin(LineHandlers{
      [impl](std::string line) { impl->on_line(std::move(line)); },
      [impl](std::string line) { impl->on_error_line(std::move(line)); },
      [impl] { impl->on_end(); },
  });
  return std::make_shared<Client>(std::move(impl));
}

Client::Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Client::~Client() { impl_->process->kill(); }

void Client::request(std::string method, json params, ReplyHandler done) {
  if (!impl_->alive.load()) {
    done(fail(std::string(kNotRunning)));
    return;
  }
  const std::uint64_t id = impl_->next_id.fetch_add(1);
  {
    std::lock_guard lock(impl_->pending_mutex);
    impl_->pending.emplace(id, std::move(done));
  }
  impl_->send(json{{"id", id}, {"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}});
  // The output may have ended between the first look and the registration;
  // then nobody would ever answer this request.
  if (!impl_->alive.load()) {
    if (auto handler = impl_->take_pending(id)) (*handler)(fail(std::string(kStopped)));
  }
}

void Client::notify(std::string method, json params) {
  impl_->send(json{{"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}});
}

void Client::send(const json& message) { impl_->send(message); }

Result<void> Client::answer_permission(std::string_view request_id, std::optional<std::string> option_id) {
  json engine_id;
  {
    std::lock_guard lock(impl_->permissions_mutex);
    const auto found = impl_->permissions.find(request_id);
    if (found == impl_->permissions.end()) return fail("That request was already answered.");
    engine_id = std::move(found->second);
    impl_->permissions.erase(found);
  }
  json outcome = option_id ? json{{"optionId", std::move(*option_id)}, {"outcome", "selected"}}
                           : json{{"outcome", "cancelled"}};
  impl_->send(json{{"id", std::move(engine_id)}, {"jsonrpc", "2.0"}, {"result", {{"outcome", std::move(outcome)}}}});
  return {};
}

bool Client::is_alive() const { return impl_->alive.load(); }

std::string Client::stderr_tail() const { return impl_->joined_tail(); }

void Client::stop() {
  impl_->alive.store(false);
  impl_->process->kill();
  impl_->process->wait_reaped(impl_->limits.stop_wait);
}

void Client::add_session(std::string session_id, std::string label) {
  std::lock_guard lock(impl_->sessions_mutex);
  impl_->sessions.insert_or_assign(std::move(session_id), std::move(label));
}

std::optional<std::string> Client::session_of(std::string_view label) const {
  std::lock_guard lock(impl_->sessions_mutex);
  for (const auto& [session, owner] : impl_->sessions) {
    if (owner == label) return session;
  }
  return std::nullopt;
}

}  // namespace quorvane_agent::acp
