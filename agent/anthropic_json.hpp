#pragma once
// Reading peers' JSON without trusting its shape: members of values that may
// be anything, and counts that must be non-negative integers.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane_agent::anthropic {

// The member `key` of `value`, or null when `value` is no object or lacks it.
inline const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

inline bool is_string(const nlohmann::json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// The string, or "" for anything else.
inline const std::string& string_or_empty(const nlohmann::json& value) {
  static const std::string empty;
  return value.is_string() ? value.get_ref<const std::string&>() : empty;
}

// A non-negative integer; nothing for negative, fractional, huge or other values.
inline bool as_count(const nlohmann::json& value, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return true;
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value.get<std::int64_t>());
    return true;
  }
  return false;
}

// The count, or 0.
inline std::uint64_t count_or_zero(const nlohmann::json& value) {
  std::uint64_t out = 0;
  return as_count(value, out) ? out : 0;
}

// `value` written without spaces; invalid UTF-8 in its strings is replaced
// rather than thrown at.
inline std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Arrays and objects nested deeper than this make a text unreadable: the
// values are copied and written recursively later.
inline constexpr std::size_t kMaxJsonDepth = 512;

// `text` read as JSON, or a discarded value when it is not JSON (or nests
// deeper than kMaxJsonDepth).
nlohmann::json parse_bounded(std::string_view text);

}  // namespace quorvane_agent::anthropic
