#pragma once
// One running Lean language server for one Lean project: `lake serve` started
// in the project's root, spoken to in JSON-RPC over its standard streams.
// Requests block with a deadline and are matched to their answers by id.
// Three threads serve the server: its output is read by one and routed, in
// order, by another (answers, published diagnostics and its own requests);
// the third keeps the last lines of its standard error, for messages.
// The server is stopped when its owner lets it go: `shutdown`, `exit`, then
// its process group is killed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.hpp"
#include "lean/check_report.hpp"
#include "lean/server_error.hpp"

namespace quorvane_lean::server {

// How a server is started and how long it is waited for. The defaults are
// the program's; tests shorten them.
struct ServerOptions {
  // Arguments after the program: `lake serve`.
  std::vector<std::string> args{"serve"};
  // The server's environment before PATH is set to the search path: this
  // process's own when absent.
  std::optional<quorvane_base::Environment> environment;
  std::chrono::milliseconds initialize_timeout{std::chrono::seconds(120)};
  std::chrono::milliseconds diagnostics_timeout{std::chrono::seconds(300)};
  std::chrono::milliseconds goal_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds shutdown_timeout{std::chrono::seconds(2)};
  // A notification (or an answer to the server's request) that cannot be
  // written within this is given up, and the server with it.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};
  // When the output ends, how long the standard-error reader may take to
  // read the last lines that explain why.
  std::chrono::milliseconds stderr_drain{std::chrono::seconds(1)};
  // When the server is stopped: how long it may take to end after `exit`,
  // and then between SIGTERM and SIGKILL.
  std::chrono::milliseconds kill_grace{std::chrono::seconds(1)};
};

// At most this many checks run on one server at a time.
inline constexpr std::size_t MAX_CHECKS = 2;
// Standard-error lines kept for messages.
inline constexpr std::size_t TAIL_LINES = 20;

// "file://" and the path's UTF-8 bytes (invalid sequences repaired), with
// every byte but ASCII letters, digits and "-._~/" written as %XX.
std::string file_uri(const std::filesystem::path& path);

class Server {
 public:
  // Starts `lake` with its arguments in `root`, initialises it and answers
  // the running server. The child is killed when the starting thread ends
  // (see base/child_process.hpp): start from a thread that outlives the
  // server, such as the blocking pool's.
  static ServerResult<std::unique_ptr<Server>> start(const std::filesystem::path& root,
                                                     const std::filesystem::path& lake,
                                                     ServerOptions options = {});
  // Stops the server: `shutdown` (bounded), `exit`, then kill and reap.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // True until the server's output has ended.
  bool is_running() const;
  const std::filesystem::path& root() const;
  // The project's toolchain name, or "unknown toolchain".
  const std::string& toolchain() const;
  const ServerOptions& options() const;

  // Sends a request and waits at most `timeout` for its answer: its `result`
  // (null when absent). Safe from several threads at once.
  ServerResult<nlohmann::json> request(std::string_view method, nlohmann::json params,
                                       std::chrono::milliseconds timeout);
  // Writes one message to the server.
  ServerResult<void> send(const nlohmann::json& message);

  // Checks a Lean text as a virtual document beside the project (nothing is
  // written to disk): its diagnostics, the verdict, and the goals at the end
  // of every line that can hold a tactic. At most MAX_CHECKS at a time; a
  // further check waits for a slot. Blocks.
  ServerResult<CheckReport> check(std::string_view code);

  // The checks running on one server, and the waiting room of further ones.
  struct Slots {
    std::mutex mutex;  // guards count
    std::condition_variable freed;
    std::size_t count = 0;
  };

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A check's hold on one of its server's slots; letting it go frees the slot
// and wakes one waiting check.
class SlotGuard {
 public:
  // Waits, without a time limit, until fewer than MAX_CHECKS slots are taken.
  explicit SlotGuard(Server::Slots& slots);
  ~SlotGuard();
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  Server::Slots& slots_;
};

}  // namespace quorvane_lean::server
