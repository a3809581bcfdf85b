#include "agent/local_server.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/pct_string_view.hpp>
#include <list>
#include <sys/socket.h>
#include <mutex>
#include <string_view>

#include "agent/text.hpp"
#include "base/runtime_asio.hpp"

namespace quorvane_agent {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using quorvane_base::awaitable;

namespace {

// GCC 12 mishandles temporaries and structured bindings around co_await:
// every awaited call here takes named values and reports into a named error.
auto into(beast::error_code& error) { return asio::redirect_error(asio::use_awaitable, error); }

// Waits for a callback-style operation that calls its continuation once,
// from any thread; the coroutine resumes on its own executor.
template <class T, class Start>
awaitable<T> await_callback(Start start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [start = std::move(start)](auto handler) mutable {
        using Handler = decltype(handler);
        struct Once {
          std::atomic<bool> called{false};
          Handler handler;
          explicit Once(Handler h) : handler(std::move(h)) {}
        };
        auto once = std::make_shared<Once>(std::move(handler));
        auto executor = asio::get_associated_executor(once->handler);
        start([once, executor](T value) {
          if (once->called.exchange(true)) return;
          asio::post(executor, [once, value = std::move(value)]() mutable { once->handler(std::move(value)); });
        });
      },
      asio::use_awaitable);
}

struct Match {
  const Route* route = nullptr;
  unsigned status = 0;  // 400, 404 or 405 when no route serves the request
  std::string label;
};

std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 1;
  for (;;) {
    const auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

Match match(const std::vector<Route>& routes, std::string_view method, std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with('/')) return {nullptr, 400, {}};
  std::vector<std::string> decoded;
  for (const std::string_view raw : segments_of(path)) {
    auto pct = boost::urls::make_pct_string_view(raw);
    if (!pct) return {nullptr, 400, {}};
    std::string segment = pct->decode();
    if (!text::is_valid_utf8(segment)) return {nullptr, 400, {}};
    decoded.push_back(std::move(segment));
  }
  bool path_known = false;
  for (const Route& route : routes) {
    const auto pattern = segments_of(route.path);
    if (pattern.size() != decoded.size()) continue;
    std::string label;
    bool same = true;
    for (std::size_t i = 0; i < pattern.size() && same; ++i) {
      if (pattern[i] == "{label}") {
        label = decoded[i];
      } else {
        same = pattern[i] == decoded[i];
      }
    }
    if (!same) continue;
    path_known = true;
    if (route.method == method) return {&route, 0, std::move(label)};
  }
  return {nullptr, path_known ? 405u : 404u, {}};
}

Reply default_too_large() {
  return Reply{413, "text/plain; charset=utf-8", "The request body is too large.", nullptr};
}

// Closes a connection from any thread; its own operations end with an error.
void close_on_its_executor(std::shared_ptr<beast::tcp_stream> stream) {
  auto executor = stream->get_executor();
  asio::post(executor, [stream = std::move(stream)] {
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream->socket().close(ignored);
  });
}

}  // namespace

void ClientWatch::on_gone(std::function<void()> listener) {
  {
    std::lock_guard lock(mutex_);
    if (!gone_) {
      listener_ = std::move(listener);
      return;
    }
  }
  listener();
}

bool ClientWatch::gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

void ClientWatch::mark_gone() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    if (gone_) return;
    gone_ = true;
    listener = std::move(listener_);
  }
  if (listener) listener();
}

struct LocalServer::State : std::enable_shared_from_this<LocalServer::State> {
  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> accept_strand;
  tcp::acceptor acceptor;
  std::vector<Route> routes;
  ServerOptions options;
  std::uint16_t port = 0;
  std::atomic<std::size_t> connections{0};
  std::atomic<bool> stopped{false};

  std::mutex open_mutex;  // guards open
  std::list<std::weak_ptr<beast::tcp_stream>> open;

  // A connection that has not yet sent a request its route trusted.
  struct Untrusted {
    std::uint64_t id = 0;
    std::weak_ptr<beast::tcp_stream> stream;
    bool busy = false;  // its handler runs: not to be closed for room
  };
  std::mutex untrusted_mutex;  // guards untrusted
  // Those waiting longest for their request first.
  std::list<Untrusted> untrusted;
  std::uint64_t next_id = 0;  // taken on the accept strand only

  State(asio::any_io_executor ex, std::vector<Route> table, ServerOptions opts)
      : executor(ex),
        accept_strand(asio::make_strand(ex)),
        acceptor(accept_strand),
        routes(std::move(table)),
        options(opts) {}

  awaitable<void> accept_loop();
  awaitable<void> serve(std::shared_ptr<beast::tcp_stream> stream, std::uint64_t id);

  // Takes a new connection into the untrusted ones, closing the one that has
  // waited longest for its request when they are full. False when every
  // untrusted connection is busy and there is no room.
  bool admit(std::uint64_t id, const std::shared_ptr<beast::tcp_stream>& stream);
  // The connection waits for its next request (busy false, to the back of
  // the queue) or has one in hand (busy true).
  void mark_untrusted(std::uint64_t id, bool busy);
  // The connection was trusted, or has ended: it leaves the untrusted ones.
  void leave_untrusted(std::uint64_t id);
};

namespace {

// Writes a reply whose body is whole; false when the connection failed.
awaitable<bool> write_plain(beast::tcp_stream& stream, unsigned version, bool keep_alive, Reply reply,
                            std::chrono::milliseconds timeout) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  response.body() = std::move(reply.body);
  response.keep_alive(keep_alive);
  response.prepare_payload();
  http::response_serializer<http::string_body> serializer{response};
  beast::error_code error;
  // A reply that fits the socket's buffer goes out at once (the socket does
  // not block); what is left waits for the client in the event loop.
  http::write(stream.socket(), serializer, error);
  if (!error) co_return true;
  if (error != asio::error::would_block && error != asio::error::try_again) co_return false;
  error = {};
  stream.expires_after(timeout);
  co_await http::async_write(stream, serializer, into(error));
  co_return !error;
}

// Feeds the parser the bytes already read: up to the end of the header, or
// with `whole` to the end of the message. False when it needs more bytes or
// the bytes are not HTTP (`error` then says so).
bool parse_buffered(http::request_parser<http::string_body>& parser, beast::flat_buffer& buffer, bool whole,
                    beast::error_code& error) {
  parser.eager(whole);
  while (!(whole ? parser.is_done() : parser.is_header_done())) {
    if (buffer.size() == 0) return false;
    const std::size_t used = parser.put(buffer.data(), error);
    buffer.consume(used);
    if (error == http::error::need_more) {
      error = {};
      return false;
    }
    if (error || used == 0) return false;
  }
  return true;
}

// A handler's reply: taken at once when the handler gave it before
// returning, else waited for.
struct ReplySlot {
  std::mutex mutex;  // guards the members
  bool given = false;
  std::optional<Reply> reply;
  std::function<void(Reply)> waiter;

  void give(Reply answer) {
    std::unique_lock lock(mutex);
    if (given) return;
    given = true;
    if (!waiter) {
      reply = std::move(answer);
      return;
    }
    auto to = std::move(waiter);
    lock.unlock();
    to(std::move(answer));
  }
  std::optional<Reply> take() {
    std::lock_guard lock(mutex);
    std::optional<Reply> taken = std::move(reply);
    reply.reset();
    return taken;
  }
};

// Writes `buffers`. What the socket takes at once goes without waiting (it
// does not block, see write_plain); the rest waits for the client in the
// event loop, for at most `timeout`. False when the connection failed.
template <class Buffers>
awaitable<bool> write_now(beast::tcp_stream& stream, const Buffers& buffers, std::chrono::milliseconds timeout) {
  beast::error_code error;
  const std::size_t sent = asio::write(stream.socket(), buffers, error);
  if (!error) co_return true;
  if (error != asio::error::would_block && error != asio::error::try_again) co_return false;
  beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(sent);
  error = {};
  stream.expires_after(timeout);
  co_await asio::async_write(stream, rest, into(error));
  stream.expires_never();
  co_return !error;
}

// Writes a streamed reply piece by piece as they are pulled. False when the
// connection failed or the stream ended with an error (the reply is then
// cut: no last chunk is written and the connection must close). A piece the
// client takes at once costs no round through the event loop and no timer.
awaitable<bool> write_streamed(beast::tcp_stream& stream, unsigned version, bool keep_alive, Reply reply,
                               std::chrono::milliseconds timeout) {
  http::response<http::empty_body> response{static_cast<http::status>(reply.status), version};
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  response.keep_alive(keep_alive);
  response.chunked(true);
  http::response_serializer<http::empty_body> serializer{response};
  beast::error_code error;
  http::write_header(stream.socket(), serializer, error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    error = {};
    stream.expires_after(timeout);
    co_await http::async_write_header(stream, serializer, into(error));
    stream.expires_never();
  }
  if (error) co_return false;
  std::shared_ptr<BodyStream> body = std::move(reply.stream);
  for (;;) {
    auto ask = [&body](std::function<void(BodyStream::Piece)> deliver) { body->pull(std::move(deliver)); };
    BodyStream::Piece piece = co_await await_callback<BodyStream::Piece>(std::move(ask));
    if (piece.kind == BodyStream::Piece::Kind::error) co_return false;
    if (piece.kind == BodyStream::Piece::Kind::end) {
      const auto last = http::make_chunk_last();
      const bool written = co_await write_now(stream, last, timeout);
      co_return written;
    }
    if (piece.bytes.empty()) continue;  // an empty chunk would end the body
    const auto chunk = http::make_chunk(asio::buffer(piece.bytes));
    const bool written = co_await write_now(stream, chunk, timeout);
    if (!written) co_return false;  // the client left: the stream is dropped with us
  }
}

// Answers `reply` and closes without reading the rest of the request. What
// of its body arrives meanwhile is read into a small buffer and dropped, up
// to `drain` bytes and for at most `linger`: closing with unread bytes would
// reset the connection, and the client might then never read the answer.
awaitable<void> refuse(beast::tcp_stream& stream, unsigned version, Reply reply, std::size_t drain,
                       std::chrono::milliseconds linger) {
  const bool written = co_await write_plain(stream, version, false, std::move(reply), linger);
  if (!written) co_return;
  beast::error_code error;
  stream.socket().shutdown(tcp::socket::shutdown_send, error);
  std::array<char, 4096> sink;
  stream.expires_after(linger);
  for (std::size_t dropped = 0; dropped < drain;) {
    const auto space = asio::buffer(sink);
    const std::size_t n = co_await stream.async_read_some(space, into(error));
    if (error) break;
    dropped += n;
  }
}

}  // namespace

bool LocalServer::State::admit(std::uint64_t id, const std::shared_ptr<beast::tcp_stream>& stream) {
  std::shared_ptr<beast::tcp_stream> closed;
  {
    std::lock_guard lock(untrusted_mutex);
    if (untrusted.size() >= options.max_untrusted) {
      const auto oldest =
          std::find_if(untrusted.begin(), untrusted.end(), [](const Untrusted& entry) { return !entry.busy; });
      if (oldest == untrusted.end()) return false;
      closed = oldest->stream.lock();
      untrusted.erase(oldest);
    }
    untrusted.push_back(Untrusted{id, stream, false});
  }
  if (closed) close_on_its_executor(std::move(closed));
  return true;
}

void LocalServer::State::mark_untrusted(std::uint64_t id, bool busy) {
  std::lock_guard lock(untrusted_mutex);
  const auto found =
      std::find_if(untrusted.begin(), untrusted.end(), [id](const Untrusted& entry) { return entry.id == id; });
  if (found == untrusted.end()) return;
  found->busy = busy;
  if (!busy) untrusted.splice(untrusted.end(), untrusted, found);
}

void LocalServer::State::leave_untrusted(std::uint64_t id) {
  std::lock_guard lock(untrusted_mutex);
  untrusted.remove_if([id](const Untrusted& entry) { return entry.id == id; });
}

awaitable<void> LocalServer::State::serve(std::shared_ptr<beast::tcp_stream> stream, std::uint64_t id) {
  auto self = shared_from_this();
  beast::flat_buffer buffer;
  bool trusted = false;
  for (;;) {
    if (!trusted) mark_untrusted(id, false);
    if (buffer.size() == 0) {
      // Between requests: the idle time-out, shorter for a connection that
      // has not shown its route's credential.
      stream->expires_after(trusted ? options.idle_timeout : options.untrusted_idle_timeout);
      beast::error_code error;
      const auto space = buffer.prepare(16 * 1024);
      const std::size_t n = co_await stream->async_read_some(space, into(error));
      if (error) break;
      buffer.commit(n);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code error;
    // A header that has arrived whole is read where it lies; the rest of
    // one is waited for.
    if (!parse_buffered(parser, buffer, false, error) && !error) {
      stream->expires_after(options.header_timeout);
      co_await http::async_read_header(*stream, buffer, parser, into(error));
    }
    if (error) {
      if (error != beast::error::timeout && error != http::error::end_of_stream &&
          error != asio::error::eof && error != asio::error::connection_reset && error != asio::error::operation_aborted) {
        Reply malformed{400, "", "", nullptr};
        co_await write_plain(*stream, 11, false, std::move(malformed), options.header_timeout);
      }
      break;
    }
    const auto& head = parser.get();
    const unsigned version = head.version();
    bool keep_alive = head.keep_alive();
    // A body that is not read must not be taken for the next request.
    const bool has_body = parser.chunked() || parser.content_length().value_or(0) > 0;
    Match found = match(routes, std::string_view(head.method_string()), std::string_view(head.target()));
    if (found.route == nullptr) {
      if (has_body) keep_alive = false;
      Reply refused{static_cast<int>(found.status), "", "", nullptr};
      const bool written = co_await write_plain(*stream, version, keep_alive, std::move(refused), options.header_timeout);
      if (!written || !keep_alive) break;
      continue;
    }
    const Route& route = *found.route;
    if (route.authorize) {
      // Every request is checked, a trusted connection's too: the next one
      // may name another window.
      std::vector<Header> fields;
      for (const auto& field : head) fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
      if (!route.authorize(found.label, fields)) {
        Reply unauthorized = route.unauthorized ? *route.unauthorized : Reply{401, "", "", nullptr};
        co_await refuse(*stream, version, std::move(unauthorized), options.refused_body_drain, options.header_timeout);
        break;
      }
      if (!trusted) {
        trusted = true;
        leave_untrusted(id);
      }
    }
    Reply refusal = route.too_large ? *route.too_large : default_too_large();
    if (parser.content_length() && *parser.content_length() > route.body_limit) {
      co_await refuse(*stream, version, std::move(refusal), options.refused_body_drain, options.header_timeout);
      break;
    }
    parser.body_limit(route.body_limit);
    const auto patience = trusted ? options.idle_timeout : options.untrusted_idle_timeout;
    if (head[http::field::expect] == "100-continue") {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream->expires_after(patience);
      const auto bytes = asio::buffer(kContinue);
      co_await asio::async_write(*stream, bytes, into(error));
      if (error) break;
    }
    if (!parse_buffered(parser, buffer, true, error) && !error) {
      stream->expires_after(patience);
      co_await http::async_read(*stream, buffer, parser, into(error));
    }
    if (error) {
      if (error == http::error::body_limit) {
        co_await refuse(*stream, version, std::move(refusal), options.refused_body_drain, options.header_timeout);
      }
      break;
    }
    stream->expires_never();
    // From here until its reply is written the connection is not closed to
    // make room for another.
    if (!trusted) mark_untrusted(id, true);
    auto request = parser.release();
    ServerRequest incoming;
    incoming.method = std::string(request.method_string());
    incoming.label = std::move(found.label);
    for (const auto& field : request) incoming.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    incoming.body = std::move(request.body());
    // While the handler works, a client that closes its end is told to it:
    // a tool call waiting for a window is then withdrawn at once.
    auto watch = std::make_shared<ClientWatch>();
    incoming.watch = watch;
    auto slot = std::make_shared<ReplySlot>();
    route.handler(std::move(incoming), [slot](Reply answer) { slot->give(std::move(answer)); });
    std::optional<Reply> answered = slot->take();
    if (!answered) {
      // The handler answers later: a client that leaves meanwhile is told
      // to it (one that left already is seen at once).
      auto watching = std::make_shared<std::atomic<bool>>(true);
      stream->socket().async_wait(tcp::socket::wait_read, [stream, watch, watching](const beast::error_code& error) {
        if (error || !watching->load()) return;
        char byte = 0;
        const auto peeked = ::recv(stream->socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // Zero bytes: the client's end is closed. Bytes: a pipelined request,
        // read after this reply.
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) watch->mark_gone();
      });
      auto wait = [slot](std::function<void(Reply)> deliver) {
        std::unique_lock lock(slot->mutex);
        if (!slot->reply) {
          slot->waiter = std::move(deliver);
          return;
        }
        Reply ready = std::move(*slot->reply);
        slot->reply.reset();
        lock.unlock();
        deliver(std::move(ready));
      };
      answered = co_await await_callback<Reply>(std::move(wait));
      watching->store(false);
      beast::error_code not_waiting;
      stream->socket().cancel(not_waiting);
    }
    Reply reply = std::move(*answered);
    bool whole = false;
    if (reply.stream) {
      whole = co_await write_streamed(*stream, version, keep_alive, std::move(reply), options.idle_timeout);
    } else {
      whole = co_await write_plain(*stream, version, keep_alive, std::move(reply), options.idle_timeout);
    }
    if (!whole || !keep_alive) break;
  }
  // Counted out before the client can see the close, so it may come back at once.
  leave_untrusted(id);
  connections.fetch_sub(1);
  beast::error_code ignored;
  stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream->close();
  std::lock_guard lock(open_mutex);
  open.remove_if([](const std::weak_ptr<beast::tcp_stream>& entry) { return entry.expired(); });
}

awaitable<void> LocalServer::State::accept_loop() {
  auto self = shared_from_this();
  auto backoff = options.accept_backoff;
  asio::steady_timer pause(accept_strand);
  for (;;) {
    tcp::socket socket(asio::make_strand(executor));
    beast::error_code error;
    co_await acceptor.async_accept(socket, into(error));
    if (stopped || !acceptor.is_open()) co_return;
    if (error) {
      // Out of descriptors or memory, an aborted handshake: none of these
      // ends the server; it tries again after a pause.
      pause.expires_after(backoff);
      beast::error_code ignored;
      co_await pause.async_wait(into(ignored));
      backoff = std::min(backoff * 2, options.accept_backoff_max);
      continue;
    }
    backoff = options.accept_backoff;
    if (connections.load() >= options.max_connections) {
      beast::error_code ignored;
      socket.close(ignored);
      continue;
    }
    socket.set_option(tcp::no_delay(true), error);
    // Replies are first written without waiting (see write_plain).
    socket.non_blocking(true, error);
    auto executor_of_socket = socket.get_executor();
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    const std::uint64_t id = ++next_id;
    if (!admit(id, stream)) {
      beast::error_code ignored;
      stream->socket().close(ignored);
      continue;
    }
    connections.fetch_add(1);
    {
      std::lock_guard lock(open_mutex);
      open.push_back(stream);
    }
    asio::co_spawn(executor_of_socket, serve(std::move(stream), id), asio::detached);
  }
}

quorvane_base::Result<std::unique_ptr<LocalServer>> LocalServer::start(quorvane_base::Runtime& runtime,
                                                                       std::vector<Route> routes,
                                                                       ServerOptions options) {
  auto state = std::make_shared<State>(quorvane_base::runtime_executor(runtime), std::move(routes), options);
  beast::error_code error;
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  state->acceptor.open(where.protocol(), error);
  if (!error) state->acceptor.bind(where, error);
  if (!error) state->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return quorvane_base::fail(error.message());
  const auto local = state->acceptor.local_endpoint(error);
  if (error) return quorvane_base::fail(error.message());
  state->port = local.port();
  asio::co_spawn(state->accept_strand, state->accept_loop(), asio::detached);
  return std::unique_ptr<LocalServer>(new LocalServer(std::move(state)));
}

LocalServer::LocalServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

LocalServer::~LocalServer() { stop(); }

std::uint16_t LocalServer::port() const { return state_->port; }

void LocalServer::stop() {
  if (state_->stopped.exchange(true)) return;
  asio::post(state_->accept_strand, [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
  std::lock_guard lock(state_->open_mutex);
  for (const auto& entry : state_->open) {
    if (auto stream = entry.lock()) close_on_its_executor(std::move(stream));
  }
}

}  // namespace quorvane_agent
