#pragma once
// A catalogue double: an HTTP server on one loopback address (127.0.0.11,
// 127.0.0.12, …, since the client paces by host) with a port of the system's
// choosing, answering each request with what the test's handler says and
// keeping every request it saw.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.hpp"

namespace quorvane_refs::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::chrono::steady_clock::time_point at;                 // when it was read

  std::string header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the answer is whatever bytes this writes, head included, and
  // the connection is closed after it: for bodies too large to hold, answers
  // that trickle, and connections cut midway. `write` answers false once the
  // client has gone or the server is stopping.
  std::function<void(const std::function<bool(std::string_view)>& write)> raw;
};

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;

  // Listens on `address` at once; throws when it cannot.
  LoopbackServer(const std::string& address, Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  quorvane_base::http::Endpoint endpoint() const;
  std::vector<SeenRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A JSON answer.
Reply json_reply(std::string body, int status = 200);

}  // namespace quorvane_refs::testing
