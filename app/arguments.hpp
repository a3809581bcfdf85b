#pragma once
// Reading a command's arguments from the page's payload: the kinds of
// argument, the read of one key with the error texts the page sees, and the
// values a body receives.
//
// A payload is the JSON value the page sent (its top-level object holds the
// arguments by key) or raw bytes, which no argument read accepts. Keys a
// command does not read are ignored; a payload that is not an object has no
// keys at all.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_lib {

// What one argument must be.
enum class ArgKind {
  text,            // a string
  optional_text,   // a string; absent or null is absent
  value,           // any JSON value, null included
  optional_value,  // any JSON value but null; absent or null is absent
  whole,           // an integer from 0 to 2^64-1, written without fraction or exponent
  optional_whole,  // as whole; absent or null is absent
  port,            // an integer from 0 to 65535
  flag,            // a boolean
  texts,           // an array of strings
  values,          // an array of any values
  upstream,        // the model service's description (see read_upstream)
  channel,         // "__CHANNEL__:{n}", made by the page's bridge
};

// The page's arguments as delivered: a JSON value or raw bytes.
struct Payload {
  std::variant<nlohmann::json, std::string> content;

  static Payload of(nlohmann::json value) { return Payload{std::move(value)}; }
  static Payload bytes(std::string raw) { return Payload{std::move(raw)}; }
  bool is_bytes() const { return content.index() == 1; }
  const nlohmann::json& value() const { return std::get<0>(content); }
};

// A read argument. Absent optional kinds hold std::monostate.
using ArgValue = std::variant<std::monostate, std::string, std::uint64_t, bool,
                              nlohmann::json, std::vector<std::string>,
                              std::vector<nlohmann::json>>;

// The arguments a body receives, by key. Every accessor is for a key the
// command's table row declares with that kind; asking otherwise is a
// programming fault and throws std::logic_error.
class Args {
 public:
  void set(std::string key, ArgValue value);

  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  const nlohmann::json& value(std::string_view key) const;
  std::optional<nlohmann::json> optional_value(std::string_view key) const;
  std::uint64_t whole(std::string_view key) const;
  std::optional<std::uint64_t> optional_whole(std::string_view key) const;
  std::uint16_t port(std::string_view key) const;
  bool flag(std::string_view key) const;
  const std::vector<std::string>& texts(std::string_view key) const;
  const std::vector<nlohmann::json>& values(std::string_view key) const;
  // The upstream as an object of its eight keys (absent optional ones left
  // out), whatever form the page sent.
  const nlohmann::json& upstream(std::string_view key) const;
  // The channel's number.
  std::uint64_t channel(std::string_view key) const;

 private:
  const ArgValue& at(std::string_view key) const;
  std::map<std::string, ArgValue, std::less<>> values_;
};

// The prefix of channel references, and the full error text for a string
// that is not one. This error reaches the page without the invalid-args
// wrapping.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

struct ArgError {
  std::string message;
  bool wrapped = true;  // false: answer the message as it stands
};

// Reads `key` of kind `kind` for `command`. Errors carry the reason only;
// argument_error_text() gives the text the page receives.
std::variant<ArgValue, ArgError> read_argument(std::string_view command, std::string_view key,
                                               ArgKind kind, const Payload& payload);

// "invalid args `{key}` for command `{command}`: {reason}", or the reason
// alone for an error that is not wrapped.
std::string argument_error_text(std::string_view command, std::string_view key,
                                const ArgError& error);

// The upstream argument: an object with the keys provider, endpoint, model
// (texts, required), contextLimit (0 to 2^32-1), effort, effortField (texts),
// maxOutput (0 to 2^64-1), maxRounds (0 to 2^32-1), all optional; or an array
// of the same values in that order with at least the first three and at most
// eight. Answers the object form, or the reason it is not one.
quorvane_base::Result<nlohmann::json> read_upstream(const nlohmann::json& value);

// How the reasons name a JSON value: `integer `5``, `string "x"`, `null`…
std::string describe_found(const nlohmann::json& value);

}  // namespace quorvane_lib
