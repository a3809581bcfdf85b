#pragma once
// The client side of the Agent Client Protocol with one running engine:
// requests matched to their responses by id, notifications, and what the
// engine sends on its own: session updates and permission questions go to
// the window that owns the session, every other request is refused, and
// when the engine's output ends the waiting requests fail and its windows
// hear "agent-exit" with the tail of its standard error.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/acp_message.hpp"
#include "agent/engine_process.hpp"
#include "agent/events.hpp"
#include "base/result.hpp"

namespace quorvane_agent::acp {

// Gets a request's result or error text exactly once. It runs on the
// engine's reader thread (or at once, when the engine is not running) and
// must not wait.
using ReplyHandler = std::function<void(quorvane_base::Result<nlohmann::json>)>;

class Client {
 public:
  // At most this many lines of the engine's standard error are kept.
  static constexpr std::size_t kTailLines = 40;

  // Starts `program acp` with exactly `environment` (later pairs win) in
  // `working_dir`. Blocks until the program runs or failed to start: "Could
  // not start the assistant engine ({program}): {reason}".
  static quorvane_base::Result<std::shared_ptr<Client>> spawn(
      std::shared_ptr<Events> events, const std::filesystem::path& program,
      const std::vector<std::pair<std::string, std::string>>& environment,
      const std::filesystem::path& working_dir, ProcessLimits limits = {});

  // Kills the engine when the last holder lets go; requests still waiting
  // then fail with "The assistant engine stopped.".
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a request and hands its result to `done`, with no time-out. Fails
  // with "The assistant engine is not running." (nothing is written) or
  // "The assistant engine stopped." when the engine goes first.
  void request(std::string method, nlohmann::json params, ReplyHandler done);
  void notify(std::string method, nlohmann::json params);
  // Writes any value as one line; dropped silently once the engine is gone.
  void send(const nlohmann::json& message);
  // Answers an open permission question: "selected" with the option, or
  // "cancelled" without one. Fails with "That request was already answered.".
  quorvane_base::Result<void> answer_permission(std::string_view request_id,
                                                std::optional<std::string> option_id);
  bool is_alive() const;
  // The kept lines of standard error, joined by line feeds.
  std::string stderr_tail() const;
  // Kills the engine and waits up to the limits' stop wait for it to go.
  // Blocks: call it from the blocking pool.
  void stop();

  // Records that the window `label` owns the ACP session `session_id`.
  void add_session(std::string session_id, std::string label);
  // The session the window owns in this engine, if any.
  std::optional<std::string> session_of(std::string_view label) const;

  struct Impl;
  explicit Client(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

// The ACP session id that `label` owns in `client`.
inline std::optional<std::string> session_of(const Client& client, std::string_view label) {
  return client.session_of(label);
}

}  // namespace quorvane_agent::acp

namespace quorvane_agent {
using acp::session_of;
}  // namespace quorvane_agent
