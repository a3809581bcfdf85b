/*
 * Runs a small blocking HTTP server, with one thread that accepts connections and one more for
 * each connection, which reads a single request, answers it and closes. The answer comes from the
 * role if it gives one, else from the front of the queue, else from a default ProviderAct. The
 * threads and the test's own calls share Impl, whose mutex guards the queue, the role, the
 * recorded requests and the open descriptors. stop() sets the stopping flag, wakes what is blocked
 * and joins the threads before the acceptor closes.
 */
#include "provider.hpp"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace quorvane_fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The pointer leads into headers, so it holds only while the request lives and its headers stay
// unchanged.
const std::string* ProviderRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return &value;
  }
  return nullptr;
}

struct ProviderDouble::Impl {
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread accepting;
  std::atomic<std::size_t> pieces{0};

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stopped_changed;
  bool stopping = false;
  std::deque<ProviderAct> acts;
  ProviderDouble::Role role;
  std::vector<ProviderRequest> seen;
  std::vector<int> open_fds;
  std::vector<std::thread> serving;

  // Port 0 lets the system pick a free one. The acceptor already listens when this returns, so a
  // client may connect before accept_loop runs.
  explicit Impl(const std::string& address) : acceptor(io, tcp::endpoint(asio::ip::make_address(address), 0)) {}

  void accept_loop() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code error;
      acceptor.accept(socket, error);
      std::lock_guard lock(mutex);
      // Checked under the mutex that stop() sets the flag under, so no thread is added to serving
      // after stop() has taken the list.
      if (stopping || error) return;
      open_fds.push_back(socket.native_handle());
      serving.emplace_back([this, socket = std::move(socket)]() mutable {
        serve(socket);
        // Forgotten before the socket closes, so stop() never shuts a
        // number that has been handed out again.
        std::lock_guard done(mutex);
        std::erase(open_fds, socket.native_handle());
      });
    }
  }

  bool send(tcp::socket& socket, std::string_view bytes) {
    boost::system::error_code error;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
  }

  static bool asked_for_usage(const std::string& body) {
    const auto request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object()) return false;
    const auto options = request.find("stream_options");
    if (options == request.end() || !options->is_object()) return false;
    const auto include = options->find("include_usage");
    // Compares with a JSON true: the number 1 or the string "true" does not count as asking.
    return include != options->end() && *include == true;
  }

  // Waits until stop(); false when `time` passed first.
  bool wait_for_stop(std::optional<std::chrono::milliseconds> time) {
    std::unique_lock lock(mutex);
    if (!time) {
      stopped_changed.wait(lock, [&] { return stopping; });
      return true;
    }
    return stopped_changed.wait_for(lock, *time, [&] { return stopping; });
  }

  void serve(tcp::socket& socket) {
    beast::flat_buffer buffer;
    beast::http::request_parser<beast::http::string_body> parser;
    // Beast stops at 1 MB for a request body by default; this allows 268,435,456 bytes.
    parser.body_limit(256 * 1024 * 1024);
    boost::system::error_code error;
    beast::http::read(socket, buffer, parser, error);
    // A connection that ends before a whole request is neither recorded nor takes an act from the
    // queue.
    if (error) return;
    const auto& message = parser.get();
    ProviderRequest request{std::string(message.method_string()), std::string(message.target()), {}, message.body()};
    // Worked out here because request is moved into seen before the answer is written.
    const bool usage_asked = asked_for_usage(request.body);
    for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    ProviderAct act;
    std::optional<ProviderAct> played;
    ProviderDouble::Role playing;
    {
      std::lock_guard lock(mutex);
      playing = role;
    }
    // Called on a copy and without the mutex, so a role may itself call script() or requests()
    // without a deadlock. Connections can run it at the same time, so it must guard its own state.
    if (playing) played = playing(request);
    {
      std::lock_guard lock(mutex);
      // Recorded in the same locked step that takes the act, so queued acts go out in the order in
      // which their requests appear in seen.
      seen.push_back(std::move(request));
      if (played) {
        act = std::move(*played);
      } else if (!acts.empty()) {
        act = std::move(acts.front());
        acts.pop_front();
      }
    }
    std::string head = fmt::format("HTTP/1.1 {} Scripted\r\nContent-Type: {}\r\nConnection: close\r\n", act.status,
                                   act.content_type);
    for (const auto& line : act.extra_headers) head += line + "\r\n";
    switch (act.kind) {
      case ProviderAct::Kind::plain:
        send(socket, head + fmt::format("Content-Length: {}\r\n\r\n", act.body.size()) + act.body);
        break;
      case ProviderAct::Kind::silence:
        wait_for_stop(std::nullopt);
        break;
      case ProviderAct::Kind::stall_after_head:
        send(socket, head + "Transfer-Encoding: chunked\r\n\r\n");
        wait_for_stop(std::nullopt);
        break;
      case ProviderAct::Kind::chunked:
      case ProviderAct::Kind::cut:
      case ProviderAct::Kind::reset: {
        if (!send(socket, head + "Transfer-Encoding: chunked\r\n\r\n")) return;
        if (usage_asked && !act.usage_piece.empty()) {
          // Goes in before the last piece: A, B becomes A, usage, B. With no pieces it is the only
          // one.
          act.pieces.insert(act.pieces.end() - (act.pieces.empty() ? 0 : 1), act.usage_piece);
        }
        for (std::size_t i = 0; i < act.pieces.size(); ++i) {
          // The pace lies between pieces, so three pieces wait twice. A true result means stop()
          // was called.
          if (i > 0 && act.pace.count() > 0 && wait_for_stop(act.pace)) return;
          std::string piece = act.pieces[i];
          if (act.stamped) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            // One moment serves all stamps of a piece. Each grows it from 7 to 19 characters, so
            // the chunk size below must be taken after this loop.
            for (auto at = piece.find("{stamp}"); at != std::string::npos; at = piece.find("{stamp}", at)) {
              piece.replace(at, 7, fmt::format("{:019}", now));
            }
          }
          // The size is in hexadecimal, 26 bytes giving "1a". A piece must not be empty, since
          // size 0 ends a chunked body.
          if (!send(socket, fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n")) return;
          ++pieces;
        }
        if (act.kind == ProviderAct::Kind::chunked) send(socket, "0\r\n\r\n");
        if (act.kind == ProviderAct::Kind::reset) {
          // Lingering for no time makes close() send RST instead of FIN.
          socket.set_option(asio::socket_base::linger(true, 0), error);
          {
            std::lock_guard lock(mutex);
            std::erase(open_fds, socket.native_handle());
          }
          socket.close(error);
          return;
        }
        break;
      }
    }
    socket.shutdown(tcp::socket::shutdown_both, error);
  }
};

ProviderDouble::ProviderDouble(const std::string& address) : impl_(std::make_unique<Impl>(address)) {
  impl_->accepting = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

ProviderDouble::~ProviderDouble() { stop(); }

std::uint16_t ProviderDouble::port() const { return impl_->acceptor.local_endpoint().port(); }

void ProviderDouble::play(Role role) {
  std::lock_guard lock(impl_->mutex);
  impl_->role = std::move(role);
}

void ProviderDouble::script(ProviderAct act) {
  std::lock_guard lock(impl_->mutex);
  impl_->acts.push_back(std::move(act));
}

std::size_t ProviderDouble::pieces_written() const { return impl_->pieces.load(); }

std::vector<ProviderRequest> ProviderDouble::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

void ProviderDouble::stop() {
  std::vector<std::thread> serving;
  {
    std::lock_guard lock(impl_->mutex);
    // Lets the destructor follow an explicit stop() without joining anything twice.
    if (impl_->stopping) return;
    impl_->stopping = true;
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    serving = std::move(impl_->serving);
  }
  impl_->stopped_changed.notify_all();
  boost::system::error_code ignored;
  impl_->acceptor.cancel(ignored);
  // A blocking accept is woken by a connection of our own.
  {
    tcp::socket wake(impl_->io);
    wake.connect(impl_->acceptor.local_endpoint(), ignored);
  }
  if (impl_->accepting.joinable()) impl_->accepting.join();
  // Joined without the mutex, which each thread needs once more to take its descriptor off the
  // list.
  for (auto& thread : serving) thread.join();
  impl_->acceptor.close(ignored);
}

}  // namespace quorvane_fakes
