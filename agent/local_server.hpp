#pragma once
// The assistant's local HTTP server: one per run on 127.0.0.1 with a port the
// system chooses, serving every window's gateway and tool routes. Requests
// are matched against a route table whose paths may hold "{label}" (the
// window label, percent-decoded); replies are whole bodies or streams written
// out piece by piece as they are pulled. Asio and Beast stay in the .cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/runtime.hpp"

namespace quorvane_agent {

// One request header as (name, value), in the order the request carried them.
using Header = std::pair<std::string, std::string>;

// A reply body handed out piece by piece.
class BodyStream {
 public:
  struct Piece {
    enum class Kind { data, end, error };
    Kind kind = Kind::end;
    std::string bytes;  // data: the piece; error: what went wrong
  };
  virtual ~BodyStream() = default;
  // Asks for the next piece. `deliver` is called exactly once, from any
  // thread, possibly before pull returns. The server asks again only after
  // the piece was written; an error ends the reply without its last chunk,
  // so the client sees a cut body. A client that leaves drops the stream.
  virtual void pull(std::function<void(Piece)> deliver) = 0;
};

struct Reply {
  int status = 200;
  std::string content_type;  // empty: no Content-Type
  std::string body;
  // When set, the body is streamed (chunked) and `body` is not used.
  std::shared_ptr<BodyStream> stream;
};

// Tells a handler that its client closed the connection before the reply
// was begun, so work done for that client alone can stop.
class ClientWatch {
 public:
  // Runs `listener` once the client has gone (at once when it already has).
  void on_gone(std::function<void()> listener);
  bool gone() const;
  // The server's side: the client has gone.
  void mark_gone();

 private:
  mutable std::mutex mutex_;  // guards gone_ and listener_
  bool gone_ = false;
  std::function<void()> listener_;
};

struct ServerRequest {
  std::string method;
  std::string label;  // the "{label}" of the path, decoded
  std::vector<Header> headers;
  std::string body;
  // Set by the server while the handler has not answered; may be null.
  std::shared_ptr<ClientWatch> watch;
};

using Respond = std::function<void(Reply)>;
// A handler answers by calling `respond` once, from any thread, now or later.
using Handler = std::function<void(ServerRequest request, Respond respond)>;
// Whether a request's header carries the credential its route asks for.
using Authorize = std::function<bool(std::string_view label, std::span<const Header> headers)>;

struct Route {
  std::string method;  // "GET", "POST", …
  std::string path;    // "/w/{label}/v1/models"
  Handler handler;
  // Largest body the route takes; a larger one is refused with 413 and
  // `too_large` before the handler runs.
  std::size_t body_limit = 2 * 1024 * 1024;
  std::optional<Reply> too_large;
  // When set, the request's header must pass it: one that does not is
  // answered `unauthorized` (else a bare 401) as soon as its header is read,
  // its body is never read and the connection closes. A connection becomes
  // trusted with its first request that passes.
  Authorize authorize;
  std::optional<Reply> unauthorized;
};

struct ServerOptions {
  // From a request's first byte to the end of its header. A few seconds: a
  // client on this machine sends its header at once, and one that trickles
  // it in holds a connection for no more than this.
  std::chrono::milliseconds header_timeout{5'000};
  // For a trusted connection (see Route::authorize): the longest wait for
  // its next request, for a body to arrive, and for one piece of a reply to
  // be taken by the client.
  std::chrono::milliseconds idle_timeout{300'000};
  // The longest wait for the first byte of a request on a connection that is
  // not trusted: the engine sends its request as soon as it connects.
  std::chrono::milliseconds untrusted_idle_timeout{10'000};
  // Connections served at once; one more is closed as soon as it is taken.
  std::size_t max_connections = 1024;
  // Connections not trusted yet. When a new one would pass this, the one
  // that has waited longest for its request is closed to make room, so that
  // idle connections of any number never keep the engine's out.
  std::size_t max_untrusted = 128;
  // After a request is refused without reading its body, at most this much
  // of the body is read and dropped before the connection closes, so that
  // the client sees the refusal rather than a reset.
  std::size_t refused_body_drain = 1024 * 1024;
  // Pauses after a failed accept (out of descriptors, say): the first, then
  // doubled up to the longest, back to the first after a success.
  std::chrono::milliseconds accept_backoff{5};
  std::chrono::milliseconds accept_backoff_max{1'000};
};

class LocalServer {
 public:
  // Binds 127.0.0.1:0 and serves on the runtime until stop() or the end of
  // the program. Fails with the system's text when it cannot bind.
  static quorvane_base::Result<std::unique_ptr<LocalServer>> start(quorvane_base::Runtime& runtime,
                                                                   std::vector<Route> routes,
                                                                   ServerOptions options = {});
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  std::uint16_t port() const;
  // Stops accepting and closes the open connections.
  void stop();

  struct State;

 private:
  explicit LocalServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace quorvane_agent
