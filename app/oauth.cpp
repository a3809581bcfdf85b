/*
 * Waits for a browser to bring back a sign-in code over HTTP on loopback. `listen` opens the
 * sockets and files them by port in a process-wide map; `wait` takes that entry out, so a sign-in
 * can be waited for once, and serves it on the calling thread until there is a code, a failure, a
 * timeout or a cancel. While it serves, its cancel flag is filed by port in a second map, where
 * `cancel` finds it. Each map has its own mutex, and neither is held while serving.
 */
#include "app/oauth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <map>
#include <mutex>

#include "agent/text.hpp"
#include "base/errno_text.hpp"

namespace quorvane_lib::oauth {

using quorvane_base::fail;
using quorvane_base::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kRequestLimit = 8192;
constexpr std::size_t kReadPiece = 1024;

quorvane_base::Error cannot_wait(int errnum) {
  return fail(fmt::format("Quorvane could not wait for the browser here: {}", quorvane_base::errno_text(errnum)));
}

// Reads the flags first, so that changing O_NONBLOCK leaves the others as they were.
bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// A sign-in listened for and not yet waited for.
struct Waiting {
  Listeners listeners;
  std::string path;
  // Shared because the running map holds it as well, letting `cancel` set it while `serve` reads
  // it on another thread.
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct Registries {
  std::mutex waiting_mutex;  // guards waiting
  std::map<std::uint16_t, Waiting> waiting;
  std::mutex running_mutex;  // guards running; never held with waiting_mutex
  std::map<std::uint16_t, std::shared_ptr<std::atomic<bool>>> running;
};

Registries& registries() {
  static Registries shared;
  return shared;
}

// The accepted characters need no escaping in a URL and leave out '/', '?' and '%', so `serve` can
// compare the path with the raw request target without decoding it.
bool callback_path_ok(std::string_view path) {
  if (path.size() < 16 || path.size() > 64) return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded: '+' is a blank, a broken "%" escape
// stays as it was written, and bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text) {
  // Bytes are gathered first and turned into text at the end, because one character may take
  // several escapes: "%C3%A9" is a single accented letter.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, a slash.
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return quorvane_agent::text::lossy_utf8(bytes);
}

// Reads one request: to the blank line that ends its head, at most 8,192
// bytes (and the piece that crossed it), or until the browser pauses for
// `silence`.
std::string read_request(int fd, std::chrono::milliseconds silence) {
  (void)set_blocking(fd, true);
  // The timeout holds for each `recv`, not for the whole request. A silence of 2500 ms would be 2
  // seconds and 500000 microseconds.
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(silence.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((silence.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string buffer;
  char piece[kReadPiece];
  for (;;) {
    const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
    // Zero means the browser closed its side, below zero a timeout or an error; what has come so
    // far is still returned and judged by `serve`.
    if (got <= 0) break;
    buffer.append(piece, static_cast<std::size_t>(got));
    // Searches the whole buffer, as the blank line may be split between two pieces.
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) break;
    // Checked after appending, so the buffer can reach 8191 + 1024 = 9215 bytes.
    if (buffer.size() >= kRequestLimit) break;
  }
  return buffer;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error return; the SIGPIPE raised otherwise
    // would by default end the program. A send may take only part of the bytes, hence the loop.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the browser left: nothing to tell it
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words are views into `line`, so its text must outlive them; `serve` keeps it in `text`.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    if (end > i) out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

quorvane_base::Result<Listeners> bind_loopback() {
  Listeners listeners;
  UniqueFd v4(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!v4) return cannot_wait(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; `getsockname` below reads back which.
  address.sin_port = 0;
  if (::bind(v4.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(v4.get(), 16) != 0) {
    return cannot_wait(errno);
  }
  socklen_t length = sizeof address;
  if (::getsockname(v4.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return cannot_wait(errno);
  // `serve` tries the listeners in turn, and a blocking one would hold it in accept while the
  // other has a browser waiting.
  if (!set_blocking(v4.get(), false)) return cannot_wait(errno);
  listeners.port = ntohs(address.sin_port);
  listeners.sockets.push_back(std::move(v4));

  // ::1 on the same port when this computer has it; 127.0.0.1 alone serves.
  UniqueFd v6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (v6) {
    const int only = 1;
    (void)::setsockopt(v6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = htons(listeners.port);
    if (::bind(v6.get(), reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0 && ::listen(v6.get(), 16) == 0) {
      if (!set_blocking(v6.get(), false)) return cannot_wait(errno);
      listeners.sockets.push_back(std::move(v6));
    }
  }
  return listeners;
}

std::string page(std::string_view title, std::string_view message) {
  const auto escape = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
      }
    }
    return out;
  };
  const std::string t = escape(title);
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\"><title>" +
         t +
         "</title><style>body{font:16px -apple-system,BlinkMacSystemFont,sans-serif;max-width:32em;margin:18vh "
         "auto;padding:0 1.5em;color:#222;background:#fcf7e9}h1{font-size:1.4em;font-weight:600}@media(prefers-"
         "color-scheme:dark){body{color:#eee;background:#1d1d1f}}</style></head><body><h1>" +
         t + "</h1><p>" + escape(message) + "</p></body></html>";
}

std::string response(std::string_view status, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n{}",
      status, body.size(), body);
}

Callback read_query(std::string_view query) {
  Callback callback;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    // Moves on before an empty pair is skipped; otherwise "a=1&&b=2" would never get past the
    // middle. After the last pair `start` becomes size + 1, which stops the loop.
    start = end + 1;
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    // Split first, decoded after: an escaped "%26" or "%3D" stays part of the value instead of
    // dividing it. Without '=' the whole pair is the name and the value is empty.
    const std::string name = form_decode(pair.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    if (name == "code") {
      if (!value.empty()) callback.code = value;
    } else if (name == "error_description") {
      callback.failure = value;
    } else if (name == "error") {
      // Fills in only when nothing is there yet, while a description overwrites, so
      // "error=denied&error_description=No+thanks" gives "No thanks" in either order.
      if (!callback.failure) callback.failure = value;
    }
  }
  return callback;
}

Served serve(const Listeners& listeners, std::string_view path, Clock::time_point deadline,
             const std::atomic<bool>& cancel, std::string_view ok_page, std::string_view fail_page, const Waits& waits) {
  if (cancel.load()) return Nothing{};
  const std::string callback_target = "/" + std::string(path);
  std::vector<pollfd> watched;
  for (const auto& socket : listeners.sockets) watched.push_back(pollfd{socket.get(), POLLIN, 0});
  for (;;) {
    if (waits.now() >= deadline) return Nothing{};
    // Takes at most one connection from each listener per round; one still queued makes the poll
    // below return at once.
    for (const auto& socket : listeners.sockets) {
      UniqueFd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) {
        const int error = errno;
        // Nothing waiting, or a browser that gave up before we took it.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) continue;
        return fail(quorvane_base::errno_text(error));
      }
      const std::string text = quorvane_agent::text::lossy_utf8(read_request(connection.get(), waits.silence));
      std::string_view line(text);
      line = line.substr(0, line.find('\n'));
      if (line.ends_with('\r')) line.remove_suffix(1);
      const auto parts = words(line);
      const std::string_view method = parts.size() > 0 ? parts[0] : std::string_view();
      const std::string_view target = parts.size() > 1 ? parts[1] : std::string_view();
      const auto question = target.find('?');
      // The query is cut off before comparing, and the rest must match exactly. A connection that
      // sent nothing has no method and so ends here too, as does a browser's request for an icon.
      if (method != "GET" || target.substr(0, question) != callback_target) {
        write_all(connection.get(), response("404 Not Found", ""));
        continue;
      }
      const Callback callback =
          read_query(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
      // A code wins even when the query also carries an error.
      if (callback.code) {
        write_all(connection.get(), response("200 OK", ok_page));
        return *callback.code;
      }
      // A callback without a code ends serving too; the sign-in is not left open for another try.
      write_all(connection.get(), response("200 OK", fail_page));
      return fail(callback.failure.value_or("no code in the answer"));
    }
    // Wakes for a browser at once, and otherwise after one sweep to look at
    // the deadline and the cancel flag.
    if (watched.empty()) {
      ::poll(nullptr, 0, static_cast<int>(waits.sweep.count()));
    } else {
      // What poll finds is not looked at: the next round tries the listeners in turn anyway.
      for (auto& entry : watched) entry.revents = 0;
      ::poll(watched.data(), watched.size(), static_cast<int>(waits.sweep.count()));
    }
    if (cancel.load()) return Nothing{};
  }
}

Answer listen(std::string_view path) {
  if (!callback_path_ok(path)) return fail("not a callback path");
  auto bound = bind_loopback();
  if (!bound.ok()) return bound.error();
  const std::uint16_t port = bound->port;
  Waiting entry{std::move(*bound), std::string(path), std::make_shared<std::atomic<bool>>(false)};
  Waiting dropped;
  {
    std::lock_guard lock(registries().waiting_mutex);
    // A port not yet in the map gets an empty entry here, so `dropped` then holds no sockets.
    auto& slot = registries().waiting[port];
    dropped = std::move(slot);  // an older sign-in on this port closes, outside the lock
    slot = std::move(entry);
  }
  return answer(nlohmann::json(port));
}

Answer wait(std::uint16_t port, std::uint64_t timeout_secs, const Pages& pages, const Waits& waits) {
  Registries& shared = registries();
  std::optional<Waiting> entry;
  {
    std::lock_guard lock(shared.waiting_mutex);
    auto found = shared.waiting.find(port);
    if (found != shared.waiting.end()) {
      entry = std::move(found->second);
      shared.waiting.erase(found);
    }
  }
  if (!entry) return fail("that sign-in is no longer waiting");
  {
    std::lock_guard lock(shared.running_mutex);
    shared.running[port] = entry->cancel;
  }
  // A timeout of 5 seconds becomes 10, and 3600 becomes 1800. The deadline comes from `waits.now`,
  // the clock `serve` checks it against.
  const auto seconds = std::clamp<std::uint64_t>(timeout_secs, 10, 1800);
  const auto deadline = waits.now() + std::chrono::seconds(seconds);
  Served served = serve(entry->listeners, entry->path, deadline, *entry->cancel,
                        page(pages.ok_title, pages.ok_message), page(pages.fail_title, pages.fail_message), waits);
  {
    std::lock_guard lock(shared.running_mutex);
    auto found = shared.running.find(port);
    // Compares the flag itself, not just the port, so that an entry filed by another `wait` under
    // the same port stays.
    if (found != shared.running.end() && found->second == entry->cancel) shared.running.erase(found);
  }
  if (auto* code = std::get_if<std::string>(&served)) return answer(nlohmann::json(*code));
  if (auto* error = std::get_if<quorvane_base::Error>(&served)) return *error;
  return answer_null();
}

Answer cancel(std::uint16_t port) {
  Registries& shared = registries();
  std::optional<Waiting> taken;
  {
    std::lock_guard lock(shared.waiting_mutex);
    auto found = shared.waiting.find(port);
    if (found != shared.waiting.end()) {
      taken = std::move(found->second);
      shared.waiting.erase(found);
    }
  }
  taken.reset();  // its listeners close: a browser now finds the port shut
  {
    std::lock_guard lock(shared.running_mutex);
    // Only sets the flag: a `serve` that is polling sees it within one sweep, 40 ms by default,
    // and `wait` then removes the entry.
    if (auto found = shared.running.find(port); found != shared.running.end()) found->second->store(true);
  }
  return answer_null();
}

}  // namespace quorvane_lib::oauth
