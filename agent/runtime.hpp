#pragma once
// The running assistant of one program run: its scratch folder, the shared
// window state, one engine per window that started one, and the one local
// server on 127.0.0.1 that carries every window's gateway and tool routes.
// The server and the calls to model providers run on a runtime of their own
// with one thread: a streamed answer's hand-overs (connection, provider
// exchange, relay) then never wait for another thread to wake.
//
// Operations that wait for an engine are coroutines on the caller's runtime;
// the few that must block (starting and stopping a process, the disk) move to
// that runtime's blocking pool. Callers serialise them (one lock per run).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/acp.hpp"
#include "agent/events.hpp"
#include "agent/home.hpp"
#include "agent/mcp.hpp"
#include "agent/shared.hpp"
#include "agent/upstream.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace quorvane_agent {

class LocalServer;

// One window's engine as the runtime keeps it.
struct Engine {
  std::string model;
  std::uint32_t context_limit = 0;
  std::filesystem::path home;
  std::shared_ptr<acp::Client> client;
  std::uint32_t rounds = 0;

  // Kills the engine, waits at most its stop wait for it, and removes its
  // home; never fails. Blocks.
  void stop();
};

struct RuntimeOptions {
  // The longest wait for the engine's "initialize" and "session/new": an
  // engine that hangs there would otherwise hold every window's commands.
  std::chrono::milliseconds start_wait{std::chrono::seconds(60)};
  // How long tool calls wait for their window.
  std::chrono::milliseconds tool_wait = mcp::Options{}.wait;
  acp::ProcessLimits limits;
  // Where the scratch folder is made; empty: home::scratch_parent().
  std::filesystem::path scratch_parent;
  // Calls to model providers: connecting, and the longest silence of an answer.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds read_timeout{std::chrono::seconds(300)};
};

class Runtime {
 public:
  // Makes the agent folder and a scratch folder, the client for model calls
  // and `Shared`, and starts the local server with every route. Blocks (disk
  // and bind); `tasks` is the runtime whose coroutines will call this one.
  static quorvane_base::Result<std::unique_ptr<Runtime>> start(std::shared_ptr<Events> events,
                                                                const std::filesystem::path& agent_folder,
                                                                quorvane_base::Runtime& tasks,
                                                                RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  std::uint16_t port() const { return port_; }
  Shared& shared() { return *shared_; }
  const std::shared_ptr<Shared>& shared_handle() const { return shared_; }
  const std::filesystem::path& scratch_folder() const { return scratch_.dir(); }
  const std::shared_ptr<Events>& events() const { return events_; }
  // The window's engine record, if any (alive or not).
  const Engine* engine(const std::string& label) const;

  // The window's client while its engine is alive.
  std::shared_ptr<acp::Client> client(const std::string& label) const;

  // Makes sure the window has a living engine set up for `upstream`: kept,
  // its turn limit rewritten, or replaced by a new one that has answered
  // "initialize". The window's upstream is recorded first (unless a cloud
  // host lacks its key).
  boost::asio::awaitable<quorvane_base::Result<void>> ensure_engine(std::string label, UpstreamCfg upstream,
                                                                     std::optional<std::string> key,
                                                                     std::filesystem::path program);
  // The window's session in its engine: (id, false) when it has one, else a
  // new one from "session/new" with (id, true).
  boost::asio::awaitable<quorvane_base::Result<std::pair<std::string, bool>>> open_session(std::string label);

  // Forgets the window's replay memory and stops its engine.
  boost::asio::awaitable<void> stop_window(std::string label);
  // Forgets everything of the window and stops its engine.
  boost::asio::awaitable<void> forget(std::string label);
  // Takes every engine out, for the exit's shutdown.
  std::vector<Engine> take_engines();
  // Stops the engines one after the other. Blocks.
  static void shutdown(std::vector<Engine> engines);

 private:
  Runtime(quorvane_base::Runtime& tasks, RuntimeOptions options, home::Scratch scratch);
  boost::asio::awaitable<void> stop_engine(std::optional<Engine> engine);

  quorvane_base::Runtime& tasks_;
  RuntimeOptions options_;
  // The server's and the provider calls' runtime; declared before the server
  // so that it outlives it.
  std::unique_ptr<quorvane_base::Runtime> serving_;
  home::Scratch scratch_;
  std::shared_ptr<Events> events_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<LocalServer> server_;
  std::uint16_t port_ = 0;
  std::map<std::string, Engine, std::less<>> engines_;  // guarded by the caller's lock
};

// The params of ACP "initialize".
nlohmann::json initialize_params();

}  // namespace quorvane_agent
