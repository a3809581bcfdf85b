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
#include <vector>

#include <nlohmann/json.hpp>

#include "base/child_process.hpp"
#include "base/unique_fd.hpp"
#include "lean/lsp.hpp"
#include "lean/server.hpp"

namespace quorvane_lean::server {

// What the server's reader threads share with it.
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

// Bodies cut from the server's output, and the buffer they lie in (each is
// followed there by lsp::BODY_PADDING readable bytes).
struct Chunk {
  std::vector<char> bytes;
  std::vector<std::string_view> bodies;
};

// The server's output passes through two threads, so that reading the pipe
// and routing run side by side: the output reader reads and cuts frames, the
// router routes their bodies, one by one in the order the server wrote them.
// This queue holds what the reader has cut and the router not yet taken, and
// how the stream ended. The reader waits while kMaxQueuedBytes are queued,
// so a router that falls behind holds the server's pipe, not an ever larger
// queue, and reads bytes the reader wrote a moment ago, still in the
// processor's cache. Buffers the router is done with go back to the reader.
class FrameQueue {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 256 << 10;

  // Appends `chunk`, waiting for room first, and leaves in it an empty chunk
  // with a buffer to read into next (or none). False when the router has
  // given up: the reader stops.
  bool push(Chunk& chunk);
  // No chunk follows; the router closes the server with `reason` once it
  // has routed those before. Only the first reason counts.
  void end(std::string reason);
  // Gives back the buffers of `done` (routed), then waits for chunks and
  // takes all of them into `done`. False when none is left and the stream
  // has ended: `reason` then says why.
  bool take(std::vector<Chunk>& done, std::string& reason);
  // The router stops early (a message was not JSON): the reader stops too.
  void give_up();

 private:
  std::mutex mutex_;  // guards everything below
  std::condition_variable filled_;   // chunks were queued, or the stream ended
  std::condition_variable drained_;  // the router took the chunks, or gave up
  std::vector<Chunk> chunks_;
  std::size_t bytes_ = 0;
  std::vector<std::vector<char>> spare_;  // buffers to read into again
  std::optional<std::string> ended_;
  bool given_up_ = false;
};

// What the router does with each frame's body (followed by
// lsp::BODY_PADDING readable bytes): route it (see
// server_route.hpp), answer the server's own requests, and keep answers to
// waiting requests and publications for documents being checked, as text.
// False when the body is not JSON: the server is then closed.
bool dispatch(std::string_view body, RouteReader& router, ServerState& state, StdinWriter& writer,
              std::chrono::milliseconds write_timeout);

// The output reader ("lean-output"): reads the server's output until it
// ends, a frame cannot be cut, the stop pipe is written or the router gives
// up, and queues every body. When the output ends it waits at most
// `stderr_drain` for standard error to end, so the reason holds its last lines.
void read_output(ServerState& state, FrameQueue& frames, int out_fd, int stop_fd,
                 std::chrono::milliseconds stderr_drain);
// The router ("lean-route"): dispatches the queued bodies in order, then
// closes the server with the reason the stream ended.
void route_output(ServerState& state, FrameQueue& frames, StdinWriter& writer,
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
  std::shared_ptr<FrameQueue> frames;
  std::thread output_reader;
  std::thread router;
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
