#pragma once
// The inside of a Server, shared by its two source files (the connection in
// server.cpp, the check in check.cpp). Not for other users.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/child_process.hpp"
#include "base/unique_fd.hpp"
#include "lean/server.hpp"

namespace quorvane_lean::server {

// What the server's two reader threads share with it.
struct ServerState {
  std::mutex mutex;  // guards closed, pending, answers, open_documents and diagnostics
  // Notified (all waiters) when an answer or a diagnostics list is stored and
  // when the server is closed.
  std::condition_variable changed;
  // Why the server's output ended; once set it never changes.
  std::optional<std::string> closed;
  // Ids of requests still waiting: only their answers are kept, so late or
  // stray answers never pile up.
  std::set<std::uint64_t> pending;
  // Each answer's whole text as the server wrote it: the output reader only
  // routes it, and the request that waits for it reads it.
  std::map<std::uint64_t, std::string> answers;
  // The text of the last publication per document, keyed by the
  // percent-decoded address (servers may write an address with other escapes
  // than we did); the check that waits for it reads it.
  std::map<std::string, std::string> diagnostics;
  // The documents being checked (decoded addresses): lists published for
  // others, such as the empty list a server sends after a close, are not kept.
  std::set<std::string> open_documents;

  std::mutex tail_mutex;  // guards tail and stderr_ended
  std::condition_variable tail_changed;
  std::deque<std::string> tail;  // the last TAIL_LINES standard-error lines
  bool stderr_ended = false;

  // Sets `closed` unless it is set already, and wakes every waiter.
  void close(std::string reason);
  // The standard-error tail joined with line feeds.
  std::string tail_text();
};

// The server's standard input, shared with the output reader, which answers
// the server's own requests on it. One writer at a time has the turn and
// writes one whole frame; the others wait for it, each until its deadline.
struct StdinWriter {
  std::mutex mutex;  // guards busy; fd and broken belong to whoever has the turn
  std::condition_variable idle;
  bool busy = false;
  quorvane_base::UniqueFd fd;  // non-blocking, so every write has a deadline
  // A frame was cut short: the stream can no longer be framed.
  bool broken = false;
};

class RouteReader;

// What the output reader does with each frame's body: route it (see
// server_route.hpp), answer the server's own requests, and keep answers to
// waiting requests and publications for documents being checked, as text.
// False when the body is not JSON: the server is then closed.
bool dispatch(std::string_view body, RouteReader& router, ServerState& state, StdinWriter& writer,
              std::chrono::milliseconds write_timeout);

struct Server::Impl {
  std::filesystem::path root;
  std::string toolchain;
  ServerOptions options;
  std::shared_ptr<ServerState> state;
  std::shared_ptr<StdinWriter> stdin_writer;
  std::mutex child_mutex;  // guards child; taken only when stopping
  std::optional<quorvane_base::Child> child;
  std::atomic<std::uint64_t> next_id{1};
  std::atomic<std::uint64_t> next_check{1};
  Slots slots;
  // Written once when stopping, to wake readers whose stream some stray
  // process still holds open.
  quorvane_base::UniqueFd stop_read;
  quorvane_base::UniqueFd stop_write;
  std::thread output_reader;
  std::thread error_reader;

  // Writes one frame, waiting at most until `deadline` for the lock and the
  // pipe; `method` and `timeout` name the wait in a Timeout.
  ServerResult<void> write(const nlohmann::json& message, std::chrono::steady_clock::time_point deadline,
                           std::string_view method, std::chrono::milliseconds timeout);
  ServerResult<nlohmann::json> request(std::string_view method, nlohmann::json params,
                                       std::chrono::milliseconds timeout);
  void stop();
};

}  // namespace quorvane_lean::server
