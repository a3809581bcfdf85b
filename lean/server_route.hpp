#pragma once
// What the server's output reader reads of each message: only enough to route
// it (its id and method, and for published diagnostics the document), so the
// reader keeps pace with the pipe. The message is read whole later, by the
// request or check that waits for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lean/server_error.hpp"

namespace quorvane_lean::server {

// Where one message from the server goes.
struct Route {
  enum class Kind {
    ignored,      // a notification nobody waits for, or no JSON-RPC message at all
    request,      // the server's own request (a text method and an id): answered at once
    diagnostics,  // published diagnostics: a text params.uri and an array params.diagnostics
    answer,       // no text method, and an id that is a whole number from 0 to 2^64 - 1
  };
  Kind kind = Kind::ignored;
  std::uint64_t id = 0;  // answer
  std::string uri;       // diagnostics: as the server wrote it (unescaped JSON text)

  bool operator==(const Route&) const = default;
};

// The rules above applied to a message read whole. A key written twice counts
// by its last value, as the lenient JSON reader keeps it.
Route route_of(const nlohmann::json& message);

// The same rules applied without reading the message whole: a SIMD pass over
// the text (simdjson On-Demand) that checks its UTF-8 and structure, reads the
// top-level keys, and steps over every value it does not need. One per reader
// thread; not safe to share.
class RouteReader {
 public:
  RouteReader();
  ~RouteReader();
  RouteReader(const RouteReader&) = delete;
  RouteReader& operator=(const RouteReader&) = delete;

  // `body` must be followed by lsp::BODY_PADDING readable bytes, as the
  // decoder's bodies are. Nothing when the pass cannot vouch for the text (not
  // an object, broken, followed by more, or over 1 MiB): then read it whole,
  // whose reader either routes it by route_of or names the fault.
  std::optional<Route> read(std::string_view body);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// What waits for a routed message reads it whole, with the program's lenient
// JSON reader. A text that reader refuses fails with Stopped and the framing
// error's words ("LSP message is not valid JSON: {}"): the waiter closes the
// server with them, as a broken frame closes it.

// An answer's `result` (null when absent), or Answered with `method` and the
// error's text message ("unknown error" when it has none).
ServerResult<nlohmann::json> read_answer(std::string_view method, std::string_view text);
// A publication's params.diagnostics.
ServerResult<std::vector<nlohmann::json>> read_published(std::string_view text);

}  // namespace quorvane_lean::server
