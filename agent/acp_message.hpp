#pragma once
// ACP messages as JSON-RPC 2.0 values: what one line from the engine is, and
// what a response to one of our requests answers.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_agent::acp {

struct Request {
  std::string method;
  nlohmann::json id;  // never null
  nlohmann::json params;
};
struct Notification {
  std::string method;
  nlohmann::json params;
};
struct Response {
  std::uint64_t id;
  nlohmann::json message;  // the whole object
};
struct Other {};

using Incoming = std::variant<Request, Notification, Response, Other>;

// One line of the engine's output. A method with a non-null id is a request,
// a method alone a notification, a non-negative integer id alone a response;
// anything else (not JSON, not an object, a string id without a method) is Other.
Incoming classify(std::string_view line);

// The result of a response, or the error's text: its "message" when that is a
// string, else "agent error", followed by " ({data as JSON})" when it has data.
quorvane_base::Result<nlohmann::json> result_of(const nlohmann::json& message);

// A message as one line on the wire: compact JSON, keys in byte order,
// without the line feed.
std::string wire_text(const nlohmann::json& message);

}  // namespace quorvane_agent::acp
