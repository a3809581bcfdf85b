#pragma once
// A model provider for tests: answers OpenAI-style chat requests on a
// loopback address from a script, writing each scripted piece as it stands
// (a piece may end inside a UTF-8 character), and remembers every request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane_fakes {

struct ProviderRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any case), or nullptr.
  const std::string* header(std::string_view name) const;
};

struct ProviderAct {
  enum class Kind {
    plain,          // status, Content-Type and body with a Content-Length
    chunked,        // each piece its own chunk, `pace` apart, then the last chunk
    cut,            // the pieces, then the connection closes without the last chunk
    silence,        // reads the request and never answers
    stall_after_head,  // the head of a chunked answer, then nothing
    reset           // the pieces, then the connection is reset (RST), not closed
  };
  Kind kind = Kind::plain;
  int status = 200;
  std::string content_type = "application/json";
  std::string body = "{}";
  std::vector<std::string> pieces;
  std::chrono::milliseconds pace{0};
  std::vector<std::string> extra_headers;  // whole lines without "\r\n"
  // Each "{stamp}" in a piece becomes the moment it is written: steady-clock
  // nanoseconds, so a reader in the same process can time its way.
  bool stamped = false;
  // Written as its own chunk just before the last piece, and only when the
  // request asked for usage ("stream_options": {"include_usage": true}), as
  // a provider does with its closing `"choices":[]` usage event.
  std::string usage_piece;
};

class ProviderDouble {
 public:
  // Listens on `address` ("127.0.0.1", "127.0.0.2", …) with a free port.
  explicit ProviderDouble(const std::string& address = "127.0.0.1");
  ~ProviderDouble();
  ProviderDouble(const ProviderDouble&) = delete;
  ProviderDouble& operator=(const ProviderDouble&) = delete;

  std::uint16_t port() const;
  // Queues the answer to the next request; without one it answers a plain {}.
  void script(ProviderAct act);
  // A role answers each request before the queue does (nothing: the queue
  // answers). Called on the connection's thread, one call per request.
  using Role = std::function<std::optional<ProviderAct>(const ProviderRequest&)>;
  void play(Role role);
  std::vector<ProviderRequest> requests() const;
  // Chunked pieces written so far, over all answers.
  std::size_t pieces_written() const;
  // Ends every connection, silent ones too, and stops listening.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane_fakes
