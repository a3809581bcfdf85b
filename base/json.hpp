#pragma once
// JSON for the whole program: reading files into nlohmann::json values, the
// strict reader for formats that must not be ambiguous (duplicate keys are an
// error, nesting is bounded, errors name a line and column), and typed access
// to an object's keys with error texts that say where and what.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_base {

// How strictly a text is read.
struct JsonReadOptions {
  // A key that appears twice in one object is an error (nlohmann's own
  // parser silently keeps the last one).
  bool reject_duplicate_keys = true;
  // At most this many arrays and objects inside one another.
  std::size_t max_depth = 128;
};

// The strict reader: the value, or "line {L}, column {C}: {what}" where the
// column counts characters (UTF-8 code points) from 1. Invalid UTF-8 in a
// string is an error with its position, and so is a NUL byte anywhere.
Result<nlohmann::json> parse_json_strict(std::string_view text,
                                         const JsonReadOptions& options = {});
// The lenient reader: duplicate keys keep the last value, as nlohmann does;
// errors as above. Nesting is still bounded (512) so no input exhausts the stack.
Result<nlohmann::json> parse_json(std::string_view text);

// A file read whole and parsed (leniently); errors are "{file}: {reason}".
Result<nlohmann::json> read_json_file(const std::filesystem::path& file);
// The same with the strict reader.
Result<nlohmann::json> read_json_file_strict(const std::filesystem::path& file,
                                             const JsonReadOptions& options = {});

// "line {L}, column {C}" of the byte at `offset` in `text` (clamped to its end).
std::string json_position_text(std::string_view text, std::size_t offset);

// What a value must be, for error texts ("must be a string").
enum class JsonKind { object, array, string, number, integer, boolean };
// "an object", "an array", "a string", "a number", "an integer", "a boolean".
std::string_view json_kind_text(JsonKind kind);
// Whether `value` is of `kind`; an integer is a number written without a
// fraction or exponent that fits in a signed 64-bit value.
bool json_is(const nlohmann::json& value, JsonKind kind);

// Typed reading of one object's keys. Errors read "{where}: missing key {key}",
// "{where}: {key} must be {kind}" and "{where}: unknown key {key}"; `where`
// names the object for the user ("the manifest", "step 3"). An optional key
// that is absent or null answers nullopt. Borrows the value: it must outlive
// the reader.
class JsonObject {
 public:
  // The reader, or "{where} must be an object".
  static Result<JsonObject> from(const nlohmann::json& value, std::string where);

  const std::string& where() const { return where_; }
  const nlohmann::json& value() const { return *value_; }
  // Whether `key` is present and not null.
  bool has(std::string_view key) const;
  // Fails on the first key that is not in `allowed`.
  Result<void> only_keys(std::initializer_list<std::string_view> allowed) const;

  // The value of a present key of the given kind.
  Result<const nlohmann::json*> required(std::string_view key, JsonKind kind) const;
  // The same for an optional key: nullptr when absent or null.
  Result<const nlohmann::json*> optional(std::string_view key, JsonKind kind) const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  // A nested object, whose `where` is "{where}.{key}".
  Result<JsonObject> object(std::string_view key) const;
  Result<std::optional<JsonObject>> optional_object(std::string_view key) const;

 private:
  JsonObject(const nlohmann::json* value, std::string where)
      : value_(value), where_(std::move(where)) {}
  const nlohmann::json* value_;
  std::string where_;
};

// A JSON integer from 0 to `max`, or nothing for a negative, fractional or
// larger number and for anything that is not a number.
std::optional<std::uint64_t> json_whole_number(const nlohmann::json& value, std::uint64_t max);

}  // namespace quorvane_base
