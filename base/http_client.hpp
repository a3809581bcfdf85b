#pragma once
// Outgoing HTTP for the whole program, over libcurl: one Client per purpose
// (a catalogue client, a provider, a download), shared by the threads that
// use it; it keeps its connections open between requests. Every service's
// address is an Endpoint the program configures, so tests point it at a
// loopback double.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/runtime.hpp"

namespace quorvane_base::http {

// A service's base address: scheme, host and optional port.
struct Endpoint {
  std::string scheme = "https";
  std::string host;
  std::optional<std::uint16_t> port;

  // "http://127.0.0.11:8080" or "https://api.example.org"; a path, query or
  // fragment after the authority is an error, and so is a scheme other than
  // http or https.
  static Result<Endpoint> parse(std::string_view text);
  // "{scheme}://{host}[:{port}]", an IPv6 host in brackets.
  std::string origin() const;
  // The origin followed by `path_and_query`, which starts with "/".
  std::string url(std::string_view path_and_query) const;
};

// The host of an absolute URL as it is written (IPv6 without brackets), or
// nullopt when the text is not an absolute URL with a host.
std::optional<std::string> url_host(std::string_view url);

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Replaces the client's total time limit for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // When set, the body arrives here piece by piece instead of in
  // Response::body; answering false stops the transfer, which then fails
  // with "the transfer was stopped".
  std::function<bool(std::string_view)> on_body;
  // Streamed transfers only: called once with the final answer's status and
  // headers, before the first piece of the body (or at the end when there is
  // none). Answering false stops the transfer as on_body does.
  std::function<bool(int status, const std::vector<Header>& headers)> on_head;
};

struct Response {
  int status = 0;
  // The final response's headers in the order received, names lower-cased.
  std::vector<Header> headers;
  std::string body;

  // Streamed transfers only: the server closed the connection before the
  // body's stated length. What came was handed on; the caller decides.
  bool cut_short = false;

  // The first header of that name (compared without regard to ASCII case).
  const std::string* header(std::string_view name) const;
};

// Ends a streamed transfer from another thread at once, whatever it waits for
// (connecting, the answer's head, the next piece of the body): the transfer
// then fails with "the transfer was stopped". Once set it stays set; a
// transfer started after it fails at once.
class Interrupt {
 public:
  Interrupt();
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  void set();
  bool is_set() const;

 private:
  friend class Client;
  struct State;
  std::unique_ptr<State> state_;
};

struct ClientOptions {
  // Sent as User-Agent with every request; empty sends none.
  std::string user_agent;
  // Sent with every request, before the request's own headers.
  std::vector<Header> default_headers;
  // The whole request, from sending to the end of the body; zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Connecting alone (name look-up, TCP and TLS handshakes).
  std::chrono::milliseconds connect_timeout{10'000};
  // Follows at most this many redirects; zero answers the redirect itself.
  int max_redirects = 10;
  // Idle connections kept open for the next requests, per client.
  std::size_t max_idle_handles = 8;
  // Certificate authorities to trust, as a PEM file; empty: the system's store.
  std::string ca_file;
  // Streamed transfers only: the longest wait for anything from the server
  // (the answer's head, each piece of the body), starting afresh with every
  // piece; zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // Tests only: "host:port:address" entries that send a host name to an
  // address of the test's choosing (a loopback double) without asking DNS.
  std::vector<std::string> resolve;
};

// A streamed transfer run by the runtime's event loop rather than a thread of
// its own: after its head, the body is handed over piece by piece as asked
// for, and the server is held back while nobody asks. Dropping it stops the
// transfer.
class Exchange {
 public:
  struct Piece {
    enum class Kind { data, end, error };
    Kind kind = Kind::end;
    std::string bytes;  // data: the piece; error: what went wrong
  };
  virtual ~Exchange() = default;
  // The next piece, the end, or the error that cut the body; `deliver` is
  // called once, on a runtime thread, possibly before next returns.
  virtual void next(std::function<void(Piece)> deliver) = 0;
  // The next piece when it has already come, taken without waiting; nothing
  // when it has not. Answers only on the thread that runs `started` and the
  // deliveries, while it runs one of them (nothing elsewhere): there the
  // caller can see whether an answer came whole with its head.
  virtual std::optional<Piece> ready() { return std::nullopt; }
};

struct ExchangeHead {
  int status = 0;
  std::vector<Header> headers;  // names lower-cased, as received
  std::unique_ptr<Exchange> body;
};

struct ExchangeFailure {
  std::string text;
  bool timed_out = false;  // connecting, or waiting for the head, took too long
};

using ExchangeStarted = std::function<void(std::variant<ExchangeHead, ExchangeFailure>)>;

class Client {
 public:
  // Fails only when libcurl cannot be set up, with its own text.
  static Result<Client> create(ClientOptions options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends one request and waits for the whole answer. Any status is an
  // answer; a failure to connect, a time-out or a malformed answer is an
  // error with libcurl's text ("Timeout was reached: …"). Safe to call from
  // several threads at once.
  Result<Response> send(const Request& request) const;
  // Sends one request on the calling thread and hands the answer over as it
  // arrives (Request::on_head, then Request::on_body piece by piece), without
  // holding the body. `interrupt` ends it at once from any thread. Fails as
  // send() does, and with "the server sent nothing for {} s" when a wait
  // passes the read time-out.
  Result<Response> stream(const Request& request, const Interrupt& interrupt) const;
  // A GET of `url` with no extra headers.
  Result<Response> get(std::string_view url) const;
  // Sends one request on `runtime`'s event loop and calls `started` once,
  // on a runtime thread, with the answer's head or the failure before it.
  // A client runs its exchanges on the runtime of its first one.
  // Only connect_timeout, read_timeout (the longest silence, waiting for the
  // head and between pieces, not counted while the body is held back) and
  // timeout (the whole transfer, zero: none) bound it. Asks for the body
  // uncompressed and decodes one that comes compressed anyway; proxies from
  // the environment are used, never for this computer's own addresses.
  void exchange(Runtime& runtime, Request request, ExchangeStarted started) const;

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of a status ("Service Unavailable" for 503), or
// "" for a code that has none.
std::string_view reason_phrase(int status);
// "503 Service Unavailable", or "599" when the code has no phrase.
std::string status_text(int status);

}  // namespace quorvane_base::http
