#include <gtest/gtest.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/local_server.hpp"
#include "base/http_client.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using quorvane_agent::BodyStream;
using quorvane_agent::LocalServer;
using quorvane_agent::Reply;
using quorvane_agent::Respond;
using quorvane_agent::Route;
using quorvane_agent::ServerOptions;
using quorvane_agent::ServerRequest;

// A blocking client that speaks raw bytes, for what a well-behaved client
// would never send.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    timeval five{5, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
  }
  void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Everything until the server closes (or five quiet seconds pass).
  std::string read_all() {
    std::string all;
    char piece[4096];
    for (;;) {
      const ssize_t n = ::recv(socket_.native_handle(), piece, sizeof piece, 0);
      if (n <= 0) return all;
      all.append(piece, static_cast<std::size_t>(n));
    }
  }
  // Reads until `marker` has been seen `count` times.
  std::string read_until(std::string_view marker, int count = 1) {
    std::string all;
    char piece[4096];
    for (;;) {
      int seen = 0;
      for (auto at = all.find(marker); at != std::string::npos; at = all.find(marker, at + 1)) ++seen;
      if (seen >= count) return all;
      const ssize_t n = ::recv(socket_.native_handle(), piece, sizeof piece, 0);
      if (n <= 0) return all;
      all.append(piece, static_cast<std::size_t>(n));
    }
  }
  // Waits for the server to close the connection, dropping what it sends:
  // true when it did within five seconds.
  bool closed_by_server() {
    char piece[4096];
    for (;;) {
      const ssize_t n = ::recv(socket_.native_handle(), piece, sizeof piece, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }
  int fd() { return socket_.native_handle(); }
  void close() { socket_.close(); }

 private:
  asio::io_context io_;
  tcp::socket socket_;
};

std::string get_request(std::string_view method, std::string_view target, bool close = true) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" +
         (close ? "Connection: close\r\n" : "") + "Content-Length: 0\r\n\r\n";
}

// Pieces handed over by the test as it pleases.
class ScriptedStream : public BodyStream {
 public:
  ~ScriptedStream() override { dropped->store(true); }
  void pull(std::function<void(Piece)> deliver) override {
    std::unique_lock lock(mutex);
    if (!pieces.empty()) {
      Piece piece = std::move(pieces.front());
      pieces.erase(pieces.begin());
      lock.unlock();
      deliver(std::move(piece));
      return;
    }
    if (endless) {
      lock.unlock();
      deliver(Piece{Piece::Kind::data, std::string(64 * 1024, 'x')});
      return;
    }
    waiting = std::move(deliver);
  }
  void give(Piece piece) {
    std::unique_lock lock(mutex);
    if (waiting) {
      auto deliver = std::move(waiting);
      waiting = nullptr;
      lock.unlock();
      deliver(std::move(piece));
      return;
    }
    pieces.push_back(std::move(piece));
  }

  std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
  bool endless = false;
  std::mutex mutex;
  std::vector<Piece> pieces;
  std::function<void(Piece)> waiting;
};

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::string guarded_request(std::string_view label, std::string_view token, bool close = true) {
  std::string request = "POST /guarded/" + std::string(label) + " HTTP/1.1\r\nHost: x\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + std::string(token) + "\r\n";
  return request + (close ? "Connection: close\r\n" : "") + "Content-Length: 2\r\n\r\nhi";
}

struct LocalServerTest : ::testing::Test {
  quorvane_base::Runtime runtime;
  std::atomic<int> handled{0};
  std::atomic<int> guarded_handled{0};
  std::mutex held_mutex;  // guards held
  Respond held;  // the answer of the call to "/held/{label}", given when the test says
  std::shared_ptr<ScriptedStream> stream = std::make_shared<ScriptedStream>();
  std::unique_ptr<LocalServer> server;

  void start(ServerOptions options = {}) {
    ASSERT_TRUE(runtime.start(2, 2));
    auto echo = [this](ServerRequest request, Respond respond) {
      ++handled;
      respond(Reply{200, "text/plain", request.method + " " + request.label + " " + std::to_string(request.body.size()), nullptr});
    };
    std::vector<Route> routes = {
        {"POST", "/w/{label}/v1/chat/completions", echo, 1024,
         Reply{413, "application/json", R"({"error":{"message":"too large","type":"quorvane_gateway"}})", nullptr}},
        {"GET", "/w/{label}/v1/models", echo},
        {"POST", "/mcp/{label}", echo},
        {"GET", "/mcp/{label}", [](ServerRequest, Respond respond) { respond(Reply{405, "", "", nullptr}); }},
        {"GET", "/stream",
         [this](ServerRequest, Respond respond) {
           // Answered later, from another thread.
           std::thread([this, respond] { respond(Reply{200, "text/event-stream", "", stream}); }).detach();
         }},
    };
    // Each label's token is "secret-{label}". The limit is far above the
    // largest body sent, so only the token check can keep one out.
    auto token_of_label = [](std::string_view label, std::span<const quorvane_agent::Header> headers) {
      for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "authorization") == 0) return value == "Bearer secret-" + std::string(label);
      }
      return false;
    };
    Route guarded{"POST", "/guarded/{label}",
                  [this](ServerRequest request, Respond respond) {
                    ++guarded_handled;
                    respond(Reply{200, "text/plain", "guarded " + request.label + " " + request.body, nullptr});
                  },
                  256 * 1024 * 1024};
    guarded.authorize = token_of_label;
    guarded.unauthorized = Reply{401, "application/json", R"({"error":"not authorized"})", nullptr};
    routes.push_back(std::move(guarded));
    Route hold{"POST", "/held/{label}", [this](ServerRequest, Respond respond) {
                 std::lock_guard lock(held_mutex);
                 held = std::move(respond);
               }};
    hold.authorize = token_of_label;
    routes.push_back(std::move(hold));
    auto started = LocalServer::start(runtime, std::move(routes), options);
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    ASSERT_NE(server->port(), 0);
  }
  ~LocalServerTest() override {
    if (server) server->stop();
    (void)runtime.stop();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(server->port()) + std::string(path); }
};

TEST_F(LocalServerTest, routes_by_method_and_path_with_a_decoded_label) {
  start();
  struct Case {
    const char* method;
    const char* target;
    const char* status_line;
    const char* body;  // nullptr: an empty body
  };
  const std::vector<Case> cases = {
      {"GET", "/w/main/v1/models", "HTTP/1.1 200", "GET main 0"},
      {"GET", "/w/main/v1/models?x=1", "HTTP/1.1 200", "GET main 0"},
      {"GET", "/w/a%20b%2Fc/v1/models", "HTTP/1.1 200", "GET a b/c 0"},
      {"GET", "/w/%C3%A9/v1/models", "HTTP/1.1 200", "GET \xc3\xa9 0"},
      {"POST", "/mcp/side", "HTTP/1.1 200", "POST side 0"},
      {"GET", "/mcp/side", "HTTP/1.1 405", nullptr},
      {"DELETE", "/mcp/side", "HTTP/1.1 405", nullptr},
      {"GET", "/w/main/v1/chat/completions", "HTTP/1.1 405", nullptr},
      {"GET", "/w/main/v2/models", "HTTP/1.1 404", nullptr},
      {"GET", "/", "HTTP/1.1 404", nullptr},
      {"GET", "/w/%zz/v1/models", "HTTP/1.1 400", nullptr},
      {"GET", "/w/%ff/v1/models", "HTTP/1.1 400", nullptr},
      {"GET", "*", "HTTP/1.1 400", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    RawClient client(server->port());
    client.send(get_request(c.method, c.target));
    const std::string reply = client.read_all();
    EXPECT_TRUE(reply.starts_with(c.status_line)) << reply;
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, c.body ? c.body : "");
  }
}

TEST_F(LocalServerTest, refuses_a_body_over_the_routes_limit_before_its_handler) {
  start();
  struct Case {
    const char* name;
    std::string request;
    const char* status_line;
  };
  const std::string path = "POST /w/main/v1/chat/completions HTTP/1.1\r\nHost: x\r\n";
  const std::vector<Case> cases = {
      {"at the limit", path + "Content-Length: 1024\r\nConnection: close\r\n\r\n" + std::string(1024, 'a'),
       "HTTP/1.1 200"},
      {"stated length over it", path + "Content-Length: 1025\r\n\r\n" + std::string(1025, 'a'), "HTTP/1.1 413"},
      {"chunks adding up past it", path + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a') +
                                       "\r\n1\r\na\r\n0\r\n\r\n",
       "HTTP/1.1 413"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    client.send(c.request);
    const std::string reply = client.read_all();
    EXPECT_TRUE(reply.starts_with(c.status_line)) << reply.substr(0, 200);
  }
  EXPECT_EQ(handled.load(), 1);

  // A real client sees the route's own refusal body.
  auto http = quorvane_base::http::Client::create({}).value();
  quorvane_base::http::Request big;
  big.method = "POST";
  big.url = url("/w/main/v1/chat/completions");
  big.body = std::string(5000, 'b');
  const auto answer = http.send(big);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->body, R"({"error":{"message":"too large","type":"quorvane_gateway"}})");
}

TEST_F(LocalServerTest, keeps_a_connection_for_the_next_request) {
  start();
  RawClient client(server->port());
  client.send(get_request("GET", "/w/one/v1/models", false) + get_request("GET", "/nowhere", false));
  const std::string both = client.read_until("HTTP/1.1 ", 2);
  EXPECT_NE(both.find("GET one 0"), std::string::npos);
  EXPECT_NE(both.find("HTTP/1.1 404"), std::string::npos);
  client.send(get_request("POST", "/mcp/two"));
  EXPECT_NE(client.read_all().find("POST two 0"), std::string::npos);
}

TEST_F(LocalServerTest, streams_each_piece_as_it_is_pulled) {
  start();
  auto http = quorvane_base::http::Client::create({}).value();
  quorvane_base::http::Request request;
  request.url = url("/stream");
  std::vector<std::string> received;
  stream->give({BodyStream::Piece::Kind::data, "data: one\n\n"});
  request.on_body = [&](std::string_view piece) {
    received.emplace_back(piece);
    // The next piece exists only once this one has reached the client.
    if (received.size() == 1) stream->give({BodyStream::Piece::Kind::data, "data: two\n\n"});
    if (received.size() == 2) {
      stream->give({BodyStream::Piece::Kind::data, ""});
      stream->give({BodyStream::Piece::Kind::end, ""});
    }
    return true;
  };
  quorvane_base::http::Interrupt never;
  const auto answer = http.stream(request, never);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(*answer->header("content-type"), "text/event-stream");
  EXPECT_EQ(received, (std::vector<std::string>{"data: one\n\n", "data: two\n\n"}));
}

TEST_F(LocalServerTest, a_stream_that_fails_cuts_the_reply_and_a_client_that_leaves_drops_it) {
  start();
  auto http = quorvane_base::http::Client::create({}).value();
  quorvane_base::http::Request request;
  request.url = url("/stream");
  stream->give({BodyStream::Piece::Kind::data, "data: half"});
  stream->give({BodyStream::Piece::Kind::error, "the provider went away"});
  std::string received;
  request.on_body = [&](std::string_view piece) { return received.append(piece), true; };
  quorvane_base::http::Interrupt never;
  const auto cut = http.stream(request, never);
  EXPECT_TRUE(!cut || cut->cut_short) << "the cut body must not look whole";
  EXPECT_EQ(received, "data: half");

  auto dropped = std::make_shared<ScriptedStream>();
  auto gone = dropped->dropped;
  dropped->endless = true;
  stream = std::move(dropped);
  {
    RawClient client(server->port());
    client.send(get_request("GET", "/stream"));
    client.read_until("xxxx");
    client.close();
  }
  stream.reset();
  for (int i = 0; i < 500 && !gone->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone->load());
}

TEST_F(LocalServerTest, closes_slow_and_idle_connections_sooner_without_a_token) {
  ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(200);
  options.untrusted_idle_timeout = std::chrono::milliseconds(100);
  options.idle_timeout = std::chrono::minutes(1);
  start(options);
  {
    RawClient slow(server->port());
    slow.send("GET /w/main/v1/models HTTP/1.1\r\nHo");
    EXPECT_TRUE(slow.closed_by_server());  // not left hanging
  }
  {
    RawClient idle(server->port());
    EXPECT_TRUE(idle.closed_by_server());
  }
  {
    // A route that asks no token answers, but does not make the connection trusted.
    RawClient kept(server->port());
    kept.send(get_request("GET", "/w/a/v1/models", false));
    EXPECT_NE(kept.read_until("GET a 0").find("GET a 0"), std::string::npos);
    EXPECT_TRUE(kept.closed_by_server());
  }
  // A connection that has shown its token waits far longer for its next request.
  RawClient trusted(server->port());
  trusted.send(guarded_request("a", "secret-a", false));
  EXPECT_NE(trusted.read_until("guarded a hi").find("guarded a hi"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  trusted.send(guarded_request("a", "secret-a"));
  EXPECT_NE(trusted.read_all().find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(LocalServerTest, answers_401_on_the_header_of_a_request_without_its_token) {
  start();
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> statuses;  // of the replies, in order
  };
  const std::vector<Case> cases = {
      {"its own token", guarded_request("main", "secret-main"), {"200"}},
      {"no token", guarded_request("main", ""), {"401"}},
      {"a wrong token", guarded_request("main", "secret-mai"), {"401"}},
      {"another window's token", guarded_request("main", "secret-side"), {"401"}},
      {"a window that does not exist", guarded_request("nobody", "secret-main"), {"401"}},
      // Trusted once, the connection is still checked on its next request.
      {"a token, then another window's request",
       guarded_request("main", "secret-main", false) + guarded_request("side", "secret-main"), {"200", "401"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    client.send(c.request);
    const std::string reply = client.read_all();
    std::vector<std::string> statuses;
    for (auto at = reply.find("HTTP/1.1 "); at != std::string::npos; at = reply.find("HTTP/1.1 ", at + 1)) {
      statuses.push_back(reply.substr(at + 9, 3));
    }
    EXPECT_EQ(statuses, c.statuses) << reply;
    if (c.statuses.back() == "401") {
      EXPECT_TRUE(reply.ends_with(R"({"error":"not authorized"})")) << reply;
    }
  }
  EXPECT_EQ(guarded_handled.load(), 2);
}

TEST_F(LocalServerTest, never_reads_the_body_of_a_request_without_its_token) {
  start();
  // 64 MiB announced and sent, piece by piece from one buffer, by a caller
  // without a token: the server answers on the header and never holds it.
  constexpr std::size_t kPiece = 1024 * 1024;
  constexpr std::size_t kPieces = 64;
  const std::string piece(kPiece, 'x');
  RawClient client(server->port());
  timeval five{5, 0};
  ::setsockopt(client.fd(), SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
  const std::size_t before = resident_bytes();
  std::size_t most = before;
  client.send("POST /guarded/main HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kPiece * kPieces) +
              "\r\n\r\n");
  for (std::size_t sent = 0; sent < kPieces; ++sent) {
    if (::send(client.fd(), piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    most = std::max(most, resident_bytes());
  }
  most = std::max(most, resident_bytes());
  const std::string reply = client.read_all();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 401")) << reply.substr(0, 200);
  EXPECT_EQ(guarded_handled.load(), 0);
  EXPECT_LT(most - before, 16 * kPiece) << "the server grew by " << (most - before) / kPiece << " MiB";
}

TEST_F(LocalServerTest, idle_connections_without_a_token_never_keep_out_a_call_with_one) {
  // Enough descriptors for every connection's two ends.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  constexpr rlim_t kWanted = 4096;
  if (limit.rlim_cur < kWanted) {
    if (limit.rlim_max < kWanted) GTEST_SKIP() << "needs " << kWanted << " open files, the limit is " << limit.rlim_max;
    rlimit raised{kWanted, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{limit};
  start();

  // A call with its token is under way ...
  RawClient running(server->port());
  running.send("POST /held/main HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret-main\r\n"
               "Connection: close\r\nContent-Length: 0\r\n\r\n");
  auto is_held = [this] {
    std::lock_guard lock(held_mutex);
    return held != nullptr;
  };
  for (int i = 0; i < 500 && !is_held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(is_held());

  // ... when 1,100 connections come and send nothing, more than the server
  // keeps open at once ...
  std::vector<int> idle;
  struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
      for (int fd : fds) ::close(fd);
    }
  } close_all{idle};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 1100; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
  }

  // ... and a new call with its token is answered, and so is the one under way.
  RawClient next(server->port());
  next.send(guarded_request("main", "secret-main"));
  EXPECT_NE(next.read_all().find("guarded main hi"), std::string::npos);
  Respond respond;
  {
    std::lock_guard lock(held_mutex);
    respond = std::move(held);
  }
  respond(Reply{200, "text/plain", "held through", nullptr});
  EXPECT_NE(running.read_all().find("held through"), std::string::npos);
}

TEST_F(LocalServerTest, keeps_to_its_connection_cap) {
  ServerOptions options;
  options.max_connections = 1;
  start(options);
  RawClient first(server->port());
  first.send(get_request("GET", "/w/a/v1/models", false));
  EXPECT_NE(first.read_until("GET a 0").find("GET a 0"), std::string::npos);
  RawClient second(server->port());  // one too many while the first stays
  second.send(get_request("GET", "/w/b/v1/models"));
  EXPECT_EQ(second.read_all(), "");
}

TEST_F(LocalServerTest, a_failed_accept_does_not_end_the_server) {
  start();
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Use up every descriptor but one, which the client's socket takes: the
  // server's accept then fails for want of one.
  std::vector<int> filler;
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  ::close(filler.back());
  filler.pop_back();
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int fd : filler) ::close(fd);
  const std::string request = get_request("GET", "/w/back/v1/models");
  ASSERT_EQ(::send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  timeval five{5, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
  std::string reply;
  char piece[4096];
  for (ssize_t n; (n = ::recv(client, piece, sizeof piece, 0)) > 0;) reply.append(piece, static_cast<std::size_t>(n));
  ::close(client);
  EXPECT_NE(reply.find("GET back 0"), std::string::npos) << reply;
}

}  // namespace
