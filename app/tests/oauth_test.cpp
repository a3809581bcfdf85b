// The browser sign-in listener over raw loopback sockets: what it accepts as
// a callback, what it answers, how it reads slow, large, broken or foreign
// requests, and how cancel and the deadline end it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/oauth.hpp"
#include "base/child_process.hpp"
#include "base/unique_fd.hpp"

namespace oauth = quorvane_lib::oauth;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string kPath = "cb_0123456789-abcdef";  // 20 bytes

quorvane_base::UniqueFd connect_to(std::uint16_t port, bool v6 = false) {
  quorvane_base::UniqueFd fd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int result = -1;
  if (v6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    result = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    result = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (result != 0) fd.reset();
  return fd;
}

// Sends `request` (optionally keeping the connection open) and reads the
// whole answer.
std::string roundtrip(std::uint16_t port, const std::string& request, bool v6 = false) {
  auto fd = connect_to(port, v6);
  if (!fd) return "(no connection)";
  (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  return answer;
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

oauth::Pages pages() { return {"Signed in", "Return to Quorvane.", "Not signed in", "Try again."}; }

oauth::Waits quick() {
  oauth::Waits waits;
  waits.sweep = 5ms;
  waits.silence = 200ms;
  return waits;
}

std::uint16_t listen_port() {
  auto answered = oauth::listen(kPath);
  EXPECT_TRUE(answered.ok()) << answered.message();
  return static_cast<std::uint16_t>(std::stoul(*answered));
}

std::string outcome(const quorvane_lib::Answer& answer) { return answer.ok() ? *answer : "error: " + answer.message(); }

}  // namespace

TEST(SignIn, callback_paths) {
  struct Case {
    std::string path;
    bool ok;
  };
  const std::vector<Case> cases = {
      {std::string(15, 'a'), false}, {std::string(16, 'a'), true},   {std::string(64, 'Z'), true},
      {std::string(65, 'a'), false}, {"abc_DEF-0123456789", true},   {"abc/def/ghijklmnop", false},
      {"abc.def.ghijklmnop", false}, {"abcdefghijklmnop%2", false},  {"", false},
  };
  for (const auto& c : cases) {
    auto answered = oauth::listen(c.path);
    EXPECT_EQ(answered.ok(), c.ok) << c.path;
    if (c.ok) {
      (void)oauth::cancel(static_cast<std::uint16_t>(std::stoul(*answered)));
    } else {
      EXPECT_EQ(answered.message(), "not a callback path");
    }
  }
}

TEST(SignIn, queries_decode_as_url_search_params_does) {
  const std::vector<std::string> queries = {
      "code=abc",
      "code=a%20b+c&state=x",
      "code=&error=access_denied",
      "error=access_denied&error_description=The+user+said+no%21",
      "error_description=first&error=second&error_description=third",
      "code=one&code=two",
      "code=one&code=",
      "code=%zz%4&error=%",
      "code=%E2%9C%93%FF",
      "&&code=x&&",
      "c%6Fde=encoded-name",
      "code",
      "=lonely",
      "code=a=b",
  };
  auto node = quorvane_base::find_executable("node");
  if (!node.ok()) GTEST_SKIP() << "node is not installed";
  quorvane_base::ProcessSpec spec;
  spec.program = *node;
  spec.args = {"-e",
               "let t='';process.stdin.on('data',d=>t+=d).on('end',()=>{console.log(JSON.stringify("
               "JSON.parse(t).map(q=>[...new URLSearchParams(q)])))})"};
  spec.stdin_mode = quorvane_base::StreamMode::pipe;
  auto ran = quorvane_base::run(spec, json(queries).dump(), 30s);
  ASSERT_TRUE(ran.ok() && ran->status.success());
  const json pairs = json::parse(ran->stdout_bytes);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // What the listener should make of Node's pairs.
    std::optional<std::string> code, failure;
    for (const auto& pair : pairs[i]) {
      const std::string name = pair[0], value = pair[1];
      if (name == "code" && !value.empty()) code = value;
      if (name == "error_description") failure = value;
      if (name == "error" && !failure) failure = value;
    }
    const auto read = oauth::read_query(queries[i]);
    EXPECT_EQ(read.code, code) << queries[i];
    EXPECT_EQ(read.failure, failure) << queries[i];
  }
}

TEST(SignIn, the_browser_gets_its_page_and_the_page_gets_the_code) {
  struct Case {
    std::string target;
    bool v6;
    std::string result;  // the wait's answer
    std::string shown;   // the title in the browser's page
  };
  const std::vector<Case> cases = {
      {"/" + kPath + "?code=c0de&state=s", false, "\"c0de\"", "Signed in"},
      {"/" + kPath + "?code=c0de", true, "\"c0de\"", "Signed in"},
      {"/" + kPath + "?code=one&code=two", false, "\"two\"", "Signed in"},
      {"/" + kPath + "?code=yes&error=also", false, "\"yes\"", "Signed in"},
      {"/" + kPath + "?error=access_denied&error_description=The+user+said+no", false,
       "error: The user said no", "Not signed in"},
      {"/" + kPath + "?error=access_denied", false, "error: access_denied", "Not signed in"},
      {"/" + kPath + "?code=", false, "error: no code in the answer", "Not signed in"},
      {"/" + kPath, false, "error: no code in the answer", "Not signed in"},
  };
  for (const auto& c : cases) {
    const auto port = listen_port();
    auto waiting = std::async(std::launch::async, [&] { return oauth::wait(port, 60, pages(), quick()); });
    const std::string shown = roundtrip(port, get(c.target), c.v6);
    EXPECT_EQ(outcome(waiting.get()), c.result) << c.target;
    const std::string body = oauth::page(c.shown == "Signed in" ? "Signed in" : "Not signed in",
                                         c.shown == "Signed in" ? "Return to Quorvane." : "Try again.");
    EXPECT_EQ(shown, oauth::response("200 OK", body)) << c.target;
    // Served once: the port is closed and cannot be waited for again.
    EXPECT_EQ(outcome(oauth::wait(port, 10, pages(), quick())), "error: that sign-in is no longer waiting");
    EXPECT_FALSE(connect_to(port));
  }
}

TEST(SignIn, other_requests_get_404_and_serving_goes_on) {
  const auto port = listen_port();
  auto waiting = std::async(std::launch::async, [&] { return oauth::wait(port, 60, pages(), quick()); });
  const std::string not_found =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(roundtrip(port, get("/favicon.ico")), not_found);
  EXPECT_EQ(roundtrip(port, get("/" + kPath + "/?code=x")), not_found);
  EXPECT_EQ(roundtrip(port, "POST /" + kPath + "?code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n"), not_found);
  EXPECT_EQ(roundtrip(port, "\xff\xfe\r\n\r\n"), not_found);
  // No blank line ever: read until the silence, then judged by its first line.
  EXPECT_EQ(roundtrip(port, "GET /elsewhere HTTP/1.1\r\nX-Slow: 1\r\n"), not_found);
  // Oversized: 8 KiB of header without an end; judged by its first line too.
  EXPECT_EQ(roundtrip(port, "GET /nope HTTP/1.1\r\n" + std::string(20000, 'h')), not_found);
  // A header-less request line still counts when it is the callback.
  EXPECT_TRUE(roundtrip(port, "GET /" + kPath + "?code=late").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(outcome(waiting.get()), "\"late\"");
}

TEST(SignIn, cancel_ends_a_sign_in_waiting_or_served) {
  // Waiting: the port closes at once and the wait finds nothing.
  auto port = listen_port();
  EXPECT_EQ(outcome(oauth::cancel(port)), "null");
  EXPECT_FALSE(connect_to(port));
  EXPECT_EQ(outcome(oauth::wait(port, 10, pages(), quick())), "error: that sign-in is no longer waiting");
  // Served: the wait answers null within a sweep or so.
  port = listen_port();
  auto waiting = std::async(std::launch::async, [&] { return oauth::wait(port, 1800, pages(), quick()); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(outcome(oauth::cancel(port)), "null");
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome(waiting.get()), "null");
  // Nobody knows the port: still null.
  EXPECT_EQ(outcome(oauth::cancel(1)), "null");
}

TEST(SignIn, waits_are_held_between_ten_seconds_and_half_an_hour) {
  struct Case {
    std::uint64_t asked;
    std::chrono::seconds waited;
  };
  for (const Case c : {Case{0, 10s}, Case{9, 10s}, Case{60, 60s}, Case{5000, 1800s}}) {
    // A clock that moves one second per reading: the wait ends when it has
    // read its way past the deadline.
    auto start = std::chrono::steady_clock::now();
    auto readings = std::make_shared<int>(0);
    oauth::Waits waits = quick();
    waits.sweep = 0ms;
    waits.now = [start, readings] { return start + std::chrono::seconds((*readings)++); };
    const auto port = listen_port();
    EXPECT_EQ(outcome(oauth::wait(port, c.asked, pages(), waits)), "null");
    // One reading sets the deadline, the last one passes it.
    EXPECT_EQ(*readings - 1, c.waited.count()) << c.asked;
  }
}

TEST(SignIn, pages_escape_what_they_show) {
  const std::string page = oauth::page("<b>&\"x\"</b>", "it's 1 > 0");
  EXPECT_EQ(page,
            "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width\"><title>&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;</title><style>body{font:16px "
            "-apple-system,BlinkMacSystemFont,sans-serif;max-width:32em;margin:18vh auto;padding:0 "
            "1.5em;color:#222;background:#fcf7e9}h1{font-size:1.4em;font-weight:600}@media(prefers-color-scheme:dark)"
            "{body{color:#eee;background:#1d1d1f}}</style></head><body><h1>&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;</h1>"
            "<p>it's 1 &gt; 0</p></body></html>");
}
