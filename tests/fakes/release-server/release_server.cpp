/*
 * Serves files from a folder over HTTP or TLS, with byte ranges and kept-alive connections, and
 * can misbehave on request. Each connection has its own thread, where exchange() reads a request,
 * logs it, takes the next scripted Act for its path and hands both to answer(), whose result says
 * whether the connection goes on. Scripts, log, descriptors and threads are shared under one
 * mutex. The destructor raises the stopping flag, wakes the waiting threads, joins the accepting
 * thread and then the serving ones.
 */
#include "release_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvane_fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Request = beast::http::request<beast::http::empty_body>;

// Takes the text only if all of it is a decimal number that fits 64 bits: "12a", "-1", " 5" and an
// empty text give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "bytes=N-" or "bytes=N-M": the first and optional last byte asked for.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(std::string_view text) {
  // "bytes=5-9" gives 5 and 9, "bytes=5-" gives 5 and no end. A suffix such as "bytes=-5", a list
  // such as "bytes=0-4,8-9" and a reversed "bytes=9-5" give nothing, and answer() then sends the
  // whole file with status 200.
  if (!text.starts_with("bytes=")) return std::nullopt;
  text.remove_prefix(6);
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = number(text.substr(0, dash));
  if (!first) return std::nullopt;
  auto rest = text.substr(dash + 1);
  if (rest.empty()) return std::pair{*first, std::optional<std::uint64_t>{}};
  auto last = number(rest);
  if (!last || *last < *first) return std::nullopt;
  return std::pair{*first, last};
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Other";
  }
}

}  // namespace

// Tries the plain words and status codes first, then the forms with a prefix. "serve" leaves the
// Act at its defaults, the same Act that next_act() gives for a path without a script.
std::optional<Act> Act::parse(std::string_view text) {
  Act act;
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!text.starts_with(prefix)) return std::nullopt;
    return text.substr(prefix.size());
  };
  if (text == "serve") return act;
  // A number outside 100 to 599 matches no later form either, so "99" ends as an unknown act.
  if (auto code = number(text); code && *code >= 100 && *code <= 599) {
    act.kind = Kind::Status;
    act.status = static_cast<int>(*code);
    return act;
  }
  if (text == "full") return act.kind = Kind::Full, act;
  // The count is the shift that answer() adds to both ends of Content-Range.
  if (text == "wrong-start") return act.kind = Kind::WrongStart, act.count = 1, act;
  if (text == "malformed") return act.kind = Kind::Malformed, act;
  if (text == "star-length") return act.kind = Kind::StarLength, act;
  if (text == "stall") return act.kind = Kind::Stall, act;
  if (text == "wrong-bytes") return act.kind = Kind::WrongBytes, act;
  if (text == "endless") return act.kind = Kind::Endless, act;
  if (auto rest = after("short:")) {
    auto n = number(*rest);
    if (!n) return std::nullopt;
    act.kind = Kind::Short;
    act.count = *n;
    return act;
  }
  // "trickle:10:50" writes 10 bytes, waits 50 ms and goes on. A piece of 0 bytes is refused
  // because send_file() could make no progress with it.
  if (auto rest = after("trickle:")) {
    auto colon = rest->find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto n = number(rest->substr(0, colon));
    auto ms = number(rest->substr(colon + 1));
    if (!n || !ms || *n == 0) return std::nullopt;
    act.kind = Kind::Trickle;
    act.count = *n;
    act.every = std::chrono::milliseconds(*ms);
    return act;
  }
  if (auto rest = after("redirect:")) {
    act.kind = Kind::Redirect;
    act.location = std::string(*rest);
    return act;
  }
  return std::nullopt;
}

struct ReleaseServer::Impl {
  std::filesystem::path fixtures;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::optional<asio::ssl::context> tls;
  // Atomic because accept_loop(), exchange() and the endless answer read it without the mutex.
  std::atomic<bool> stopping{false};
  std::thread accepting;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable woken;
  // Stays set once release_stalls() has run, so later stalls end at once.
  bool stalls_released = false;
  std::map<std::string, std::deque<Act>> scripts;
  std::vector<Logged> logged;
  std::vector<int> open_fds;
  std::vector<std::thread> serving;

  Impl(std::filesystem::path root, const std::string& address, std::uint16_t port, const std::optional<Tls>& keys)
      : fixtures(std::move(root)), acceptor(io, tcp::endpoint(asio::ip::make_address(address), port)) {
    if (keys) {
      // Both calls throw on a file they cannot use. No thread runs yet at that point, so there is
      // nothing to join.
      tls.emplace(asio::ssl::context::tls_server);
      tls->use_certificate_chain_file(keys->certificate.string());
      tls->use_private_key_file(keys->key.string(), asio::ssl::context::pem);
    }
  }

  void accept_loop() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code error;
      acceptor.accept(socket, error);
      // A connection that passes this check just before stopping is set is not lost: the
      // destructor joins this thread before it goes through open_fds and serving.
      if (stopping || error) return;
      std::lock_guard lock(mutex);
      // Noted before the move below, which leaves this socket without its descriptor.
      open_fds.push_back(socket.native_handle());
      serving.emplace_back([this, socket = std::move(socket)]() mutable { serve(socket); });
    }
  }

  // Acts are used up one per request. After a script of "503,serve" the first request gets the
  // 503, and the second and later ones get the file.
  Act next_act(const std::string& target) {
    std::lock_guard lock(mutex);
    auto found = scripts.find(target);
    if (found == scripts.end() || found->second.empty()) return Act{};
    Act act = std::move(found->second.front());
    found->second.pop_front();
    return act;
  }

  // Waits until the server stops or stalls are released; false once stopping.
  void stall() {
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return stopping.load() || stalls_released; });
  }

  // True when the whole time has passed, false once the server is stopping. release_stalls() wakes
  // this wait too, but the condition sends it back to sleep.
  bool sleep(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    return !woken.wait_for(lock, time, [&] { return stopping.load(); });
  }

  template <class Stream>
  static bool send(Stream& socket, std::string_view bytes) {
    boost::system::error_code error;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
  }

  // Writes bytes [first, first + count) of `file`, `piece` bytes at a time.
  template <class Stream>
  bool send_file(Stream& socket, const std::filesystem::path& file, std::uint64_t first, std::uint64_t count,
                 const Act& act) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(first));
    // For a trickle, count is the piece size: 10 bytes in pieces of 4 go out as 4, 4 and 2, with
    // two waits between them.
    std::uint64_t piece = act.kind == Act::Kind::Trickle ? act.count : 256 * 1024;
    std::string buffer;
    while (count > 0) {
      buffer.resize(static_cast<std::size_t>(std::min(piece, count)));
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The file ended before the announced length. False closes the connection, so the client
      // does not wait for bytes that will not come.
      if (in.gcount() <= 0) return false;
      buffer.resize(static_cast<std::size_t>(in.gcount()));
      if (act.kind == Act::Kind::WrongBytes) {
        // Inverts every bit, so each byte differs from the file's while the length and headers
        // stay right; only a look at the contents can tell.
        for (char& c : buffer) c = static_cast<char>(~static_cast<unsigned char>(c));
      }
      if (!send(socket, buffer)) return false;
      count -= buffer.size();
      if (act.kind == Act::Kind::Trickle && count > 0 && !sleep(act.every)) return false;
    }
    return true;
  }

  // Plays one act; answers whether the connection may serve another request.
  template <class Stream>
  bool answer(Stream& socket, const Request& request, const Act& act) {
    std::string target(request.target());
    auto head = [&](int status, std::vector<std::pair<std::string, std::string>> headers) {
      std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
      for (auto& [name, value] : headers) text += name + ": " + value + "\r\n";
      return text + "\r\n";
    };
    // Adds the Content-Length, which lets the client find the end of the body while the connection
    // stays open.
    auto small = [&](int status, std::string body,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
      headers.emplace_back("Content-Length", std::to_string(body.size()));
      return send(socket, head(status, std::move(headers)) + body);
    };
    // Statuses and redirects are answered before the path is looked at, so a script for them needs
    // no file.
    if (act.kind == Act::Kind::Status) return small(act.status, std::string(reason(act.status)) + "\n");
    if (act.kind == Act::Kind::Redirect) return small(302, "", {{"Location", act.location}});

    // The file under the fixtures folder; no way out of it.
    std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) return small(404, "not found\n");
    // The leading slash has to go: joining an absolute path would replace the fixtures folder
    // instead of extending it.
    std::filesystem::path file = fixtures / path.substr(1);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return small(404, "not found\n");
    std::uint64_t length = std::filesystem::file_size(file, error);

    if (act.kind == Act::Kind::Endless) {
      // No length is given, so the body ends only with the connection. A send blocked by a client
      // that no longer reads is freed when the destructor shuts the descriptor.
      if (!send(socket, head(200, {{"Connection", "close"}}))) return false;
      std::string piece(64 * 1024, 'x');
      while (!stopping && send(socket, piece)) {
      }
      return false;
    }

    std::uint64_t first = 0;
    // For an empty file, length - 1 would wrap around to the largest 64-bit value.
    std::uint64_t last = length == 0 ? 0 : length - 1;
    bool ranged = false;
    auto range_header = request[beast::http::field::range];
    if (!range_header.empty() && act.kind != Act::Kind::Full) {
      if (auto range = parse_range(range_header)) {
        if (range->first >= length) {
          return small(416, "", {{"Content-Range", "bytes */" + std::to_string(length)}});
        }
        ranged = true;
        first = range->first;
        // An end past the file is pulled back: "bytes=90-500" of 100 bytes gives 90 to 99, which
        // makes a count of 10.
        last = std::min(range->second.value_or(length - 1), length - 1);
      }
    }
    std::uint64_t count = length == 0 ? 0 : last - first + 1;
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Length", std::to_string(count)},
                                                             {"Accept-Ranges", "bytes"}};
    int status = 200;
    if (ranged) {
      status = 206;
      std::string span = std::to_string(first) + "-" + std::to_string(last);
      std::string content_range = "bytes " + span + "/" + std::to_string(length);
      // Only the header lies: for "bytes=10-" of 100 bytes it says "bytes 11-100/100", while the
      // body still starts at byte 10. Without a range this act and the two below it are plain 200
      // answers.
      if (act.kind == Act::Kind::WrongStart) {
        content_range = "bytes " + std::to_string(first + act.count) + "-" + std::to_string(last + act.count) + "/" +
                        std::to_string(length);
      } else if (act.kind == Act::Kind::Malformed) {
        content_range = "octets " + span;
      } else if (act.kind == Act::Kind::StarLength) {
        content_range = "bytes " + span + "/*";
      }
      headers.emplace_back("Content-Range", content_range);
    }
    if (!send(socket, head(status, headers))) return false;
    if (act.kind == Act::Kind::Stall) {
      stall();
      return false;
    }
    // The head has promised the full count, so "short:10" on a file of 100 bytes announces 100,
    // sends 10 and closes.
    if (act.kind == Act::Kind::Short) {
      send_file(socket, file, first, std::min(act.count, count), act);
      return false;
    }
    return send_file(socket, file, first, count, act);
  }

  void serve(tcp::socket& socket) {
    if (tls) {
      // The TLS stream only refers to the socket, so the descriptor in open_fds is the one under
      // it and shutting that ends a TLS connection too.
      asio::ssl::stream<tcp::socket&> secure(socket, *tls);
      boost::system::error_code error;
      secure.handshake(asio::ssl::stream_base::server, error);
      if (!error) exchange(secure);
    } else {
      exchange(socket);
    }
    std::lock_guard lock(mutex);
    // Taken off the list while the socket is still open, so the destructor cannot shut a number
    // that has gone to another connection.
    std::erase(open_fds, socket.native_handle());
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  // Requests and answers on one connection until either side ends it.
  template <class Stream>
  void exchange(Stream& socket) {
    // Outlives the single request because a read may take in bytes of the next one, which the next
    // round needs.
    beast::flat_buffer buffer;
    for (;;) {
      Request request;
      boost::system::error_code error;
      beast::http::read(socket, buffer, request, error);
      if (error || stopping) break;
      std::string target(request.target());
      {
        std::lock_guard lock(mutex);
        // Logged before the answer is written, so a test that has its reply finds the request in
        // log(). The target keeps its query here.
        logged.push_back(Logged{std::string(request.method_string()), target,
                                std::string(request[beast::http::field::range]),
                                std::string(request[beast::http::field::user_agent])});
      }
      // Scripts are looked up without the query, so "/a?x=1" plays the script of "/a", and a
      // script's target must be given without one.
      Act act = next_act(target.substr(0, target.find('?')));
      if (!answer(socket, request, act) || !request.keep_alive()) break;
    }
  }
};

ReleaseServer::ReleaseServer(std::filesystem::path fixtures, std::string address, std::uint16_t port,
                             std::optional<Tls> tls)
    : impl_(std::make_unique<Impl>(std::move(fixtures), address, port, tls)) {
  impl_->accepting = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

ReleaseServer::~ReleaseServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex although it is atomic: otherwise a thread that had just checked its
    // condition could miss the notice and sleep on.
    impl_->stopping = true;
  }
  impl_->woken.notify_all();
  {
    // A connection of our own wakes the blocked accept.
    boost::system::error_code ignored;
    tcp::socket poke(impl_->io);
    poke.connect(impl_->acceptor.local_endpoint(), ignored);
  }
  impl_->accepting.join();
  std::vector<std::thread> serving;
  {
    std::lock_guard lock(impl_->mutex);
    // Shuts the connections but leaves closing to the threads that own the sockets; their blocked
    // reads and writes return.
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    serving = std::move(impl_->serving);
  }
  // The mutex must be free here, as each thread locks it on its way out of serve().
  for (auto& thread : serving) thread.join();
}

std::string ReleaseServer::base() const {
  auto endpoint = impl_->acceptor.local_endpoint();
  return (impl_->tls ? "https://" : "http://") + endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::uint16_t ReleaseServer::port() const { return impl_->acceptor.local_endpoint().port(); }

// Adds to the acts still waiting for that target and does not replace them.
void ReleaseServer::script(const std::string& target, std::vector<Act> acts) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->scripts[target];
  for (auto& act : acts) queue.push_back(std::move(act));
}

// Returns a copy, so the caller can read it while connections add entries.
std::vector<Logged> ReleaseServer::log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->logged;
}

void ReleaseServer::release_stalls() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stalls_released = true;
  }
  impl_->woken.notify_all();
}

}  // namespace quorvane_fakes
