/*
 * A page's payload is read here one key at a time into typed values, or refused with a reason.
 * read_argument() finds the key, settles what absence and null mean for its kind, then hands the
 * value to a reader that checks type and range. Reasons stay bare until argument_error_text() adds
 * the key and the command. The values are of the type that Args stores: set() must have run for a
 * key before an accessor asks for it, and the accessor must match the stored type, or it throws.
 */
#include "app/arguments.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "app/answer_json.hpp"

namespace quorvane_lib {

using Json = nlohmann::json;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

// Error texts quote what the page sent; a long text is cut so that one
// mistaken argument cannot make a message of megabytes.
constexpr std::size_t kQuoteLimit = 1000;

std::string cut(std::string_view text) {
  if (text.size() <= kQuoteLimit) return std::string(text);
  // Index 1000 exists because the text is longer than that. If a three-byte character starts at
  // 999, byte 1000 is a continuation byte, so `end` moves to 999 and the whole character is
  // dropped instead of being split.
  std::size_t end = kQuoteLimit;
  // Back up to the start of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

// For a value of the wrong JSON type. invalid_value() below is for one of the right type but out
// of range, such as 70000 for a port.
std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

constexpr std::string_view kString = "a string";
constexpr std::string_view kWhole = "a whole number";
constexpr std::string_view kWhole32 = "a whole number from 0 to 4294967295";
constexpr std::string_view kPort = "a port number from 0 to 65535";

// A JSON integer within [0, max]; floats are refused even when whole.
Result<std::uint64_t> unsigned_of(const Json& value, std::uint64_t max, std::string_view expected) {
  // Unsigned must be tested first: is_number_integer() is true for unsigned values too, and
  // reading one above 2^63-1 as signed would turn it negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return fail(invalid_value(value, expected));
    return n;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The sign is checked before the cast, because -1 cast to unsigned would become 2^64-1 and
    // pass the widest limit.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return fail(invalid_value(value, expected));
    return static_cast<std::uint64_t>(n);
  }
  // Besides non-numbers this refuses 5.0, and also integers too large for 64 bits, which the JSON
  // parser stores as floats.
  return fail(invalid_type(value, expected));
}

Result<std::string> string_of(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, kString));
  return value.get<std::string>();
}

// A channel reference: the prefix, then decimal digits that fit 64 bits.
std::optional<std::uint64_t> channel_number(std::string_view text) {
  // On a text shorter than the prefix, substr gives what there is and the comparison fails, so the
  // second substr never starts past the end.
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  const std::string_view digits = text.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars takes no sign or leading space for an unsigned number and reports overflow. The
  // test of `end` refuses trailing characters: 12x stops at the x.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

struct UpstreamField {
  std::string_view key;
  bool required;
  enum { text, u32, u64 } kind;
};

// The order is part of the format, since the array form is matched to this table by position. The
// required fields must stay first and agree with the minimum of 3 in read_upstream().
constexpr UpstreamField kUpstreamFields[] = {
    {"provider", true, UpstreamField::text},     {"endpoint", true, UpstreamField::text},
    {"model", true, UpstreamField::text},        {"contextLimit", false, UpstreamField::u32},
    {"effort", false, UpstreamField::text},      {"effortField", false, UpstreamField::text},
    {"maxOutput", false, UpstreamField::u64},    {"maxRounds", false, UpstreamField::u32},
};

// One member of the upstream; null leaves an optional member out.
Result<void> upstream_member(const UpstreamField& field, const Json& value, Json& out) {
  if (value.is_null()) {
    // The reason can name a string as expected because the required fields are all texts; a
    // required number would need another wording here.
    if (field.required) return fail(invalid_type(value, kString));
    return {};
  }
  switch (field.kind) {
    case UpstreamField::text: {
      auto text = string_of(value);
      if (!text.ok()) return text.error();
      out[std::string(field.key)] = std::move(*text);
      return {};
    }
    case UpstreamField::u32: {
      auto n = unsigned_of(value, std::numeric_limits<std::uint32_t>::max(), kWhole32);
      if (!n.ok()) return n.error();
      out[std::string(field.key)] = *n;
      return {};
    }
    case UpstreamField::u64: {
      auto n = unsigned_of(value, std::numeric_limits<std::uint64_t>::max(), kWhole);
      if (!n.ok()) return n.error();
      out[std::string(field.key)] = *n;
      return {};
    }
  }
  return {};
}

}  // namespace

// Scalars are shown with their value, while arrays and objects are only named, whatever their
// size.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      std::string number;
      // Uses the answer writer so that a whole float stays recognisable: 5.0 is shown as 5.0, not
      // as the integer 5.
      json::write_float(number, value.get<double>());
      return fmt::format("floating point `{}`", number);
    }
    case Json::value_t::string: {
      std::string quoted;
      // Cut first, then quoted, so the escapes come on top of the limit and no escape is split.
      // Ill-formed bytes become U+FFFD in the writer.
      json::write_string(quoted, cut(value.get_ref<const std::string&>()));
      return "string " + quoted;
    }
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "a value";
  }
}

Result<Json> read_upstream(const Json& value) {
  // Built afresh from the table's keys, so members the table does not know are dropped.
  Json out = Json::object();
  if (value.is_object()) {
    for (const auto& field : kUpstreamFields) {
      auto it = value.find(std::string(field.key));
      if (it == value.end()) {
        // An absent required key gets this text, while a key present with null gets "invalid type:
        // null" from upstream_member().
        if (field.required) return fail(fmt::format("missing field `{}`", field.key));
        continue;
      }
      if (auto read = upstream_member(field, *it, out); !read.ok()) return read.error();
    }
    return out;
  }
  if (value.is_array()) {
    constexpr std::size_t kFields = std::size(kUpstreamFields);
    if (value.size() < 3) {
      return fail(fmt::format("invalid length {}, expected at least 3 elements", value.size()));
    }
    // This limit also guards the table look-up in the loop below, which uses the array's own
    // index.
    if (value.size() > kFields) {
      return fail(fmt::format("invalid length {}, expected at most {} elements", value.size(), kFields));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A null holds the place of an optional member: ["p","e","m",null,"x"] sets provider,
      // endpoint, model and effort and leaves contextLimit out.
      if (auto read = upstream_member(kUpstreamFields[i], value[i], out); !read.ok()) {
        return read.error();
      }
    }
    return out;
  }
  return fail(invalid_type(value, "an upstream object"));
}

std::variant<ArgValue, ArgError> read_argument(std::string_view command, std::string_view key,
                                               ArgKind kind, const Payload& payload) {
  // Must come before payload.value(), which throws when the payload holds bytes.
  if (payload.is_bytes()) {
    return ArgError{fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload", command, key)};
  }
  const Json& object = payload.value();
  const Json* found = nullptr;
  // Any other JSON value leaves `found` null, so optional arguments read as absent and required
  // ones as missing.
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) found = &*it;
  }
  // A new optional kind must be added here as well as to the switch, or its absence would be an
  // error.
  const bool optional = kind == ArgKind::optional_text || kind == ArgKind::optional_value ||
                        kind == ArgKind::optional_whole;
  if (!found) {
    if (optional) return ArgValue{};
    return ArgError{fmt::format("command {} missing required key {}", command, key)};
  }
  const Json& value = *found;
  // Null means absent for optional kinds only. The plain value kind goes on and keeps null as a
  // JSON value, and the other required kinds refuse it.
  if (optional && value.is_null()) return ArgValue{};

  // Turns a reader's Result into the answer; the type it holds, string or 64-bit integer, picks
  // the alternative of ArgValue.
  auto from = [](auto result) -> std::variant<ArgValue, ArgError> {
    if (!result.ok()) return ArgError{result.message()};
    return ArgValue{std::move(*result)};
  };

  switch (kind) {
    case ArgKind::text:
    case ArgKind::optional_text:
      return from(string_of(value));
    case ArgKind::value:
    case ArgKind::optional_value:
      return ArgValue{value};
    case ArgKind::whole:
    case ArgKind::optional_whole:
      return from(unsigned_of(value, std::numeric_limits<std::uint64_t>::max(), kWhole));
    case ArgKind::port:
      // Kept as a 64-bit number like the whole kinds. This limit is what makes the narrowing in
      // Args::port() lossless.
      return from(unsigned_of(value, 65535, kPort));
    case ArgKind::flag:
      if (!value.is_boolean()) return ArgError{invalid_type(value, "a boolean")};
      return ArgValue{value.get<bool>()};
    case ArgKind::texts: {
      if (!value.is_array()) return ArgError{invalid_type(value, "an array of strings")};
      std::vector<std::string> texts;
      texts.reserve(value.size());
      for (const auto& element : value) {
        auto text = string_of(element);
        // The first element that is not a string refuses the whole list.
        if (!text.ok()) return ArgError{text.message()};
        texts.push_back(std::move(*text));
      }
      return ArgValue{std::move(texts)};
    }
    case ArgKind::values: {
      if (!value.is_array()) return ArgError{invalid_type(value, "an array")};
      return ArgValue{std::vector<Json>(value.begin(), value.end())};
    }
    case ArgKind::upstream: {
      auto upstream = read_upstream(value);
      if (!upstream.ok()) return ArgError{upstream.message()};
      return ArgValue{std::move(*upstream)};
    }
    case ArgKind::channel: {
      if (!value.is_string()) return ArgError{invalid_type(value, kString)};
      const auto& text = value.get_ref<const std::string&>();
      auto number = channel_number(text);
      if (!number) {
        // The text is placed in the message without JSON quoting, so bad UTF-8 has to be replaced
        // here.
        std::string given = json::valid_utf8(cut(text));
        return ArgError{fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format",
                                    given, kChannelPrefix),
                        false};
      }
      return ArgValue{*number};
    }
  }
  return ArgError{"unknown argument kind"};
}

std::string argument_error_text(std::string_view command, std::string_view key, const ArgError& error) {
  // Channel errors from read_argument() take this way out, as their message is already complete.
  if (!error.wrapped) return error.message;
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, error.message);
}

// ---------------------------------------------------------------- Args

void Args::set(std::string key, ArgValue value) { values_[std::move(key)] = std::move(value); }

const ArgValue& Args::at(std::string_view key) const {
  // The map's transparent comparison lets a string_view be looked up without building a string. An
  // absent optional argument must have been stored as an empty ArgValue; a key never set throws.
  auto it = values_.find(key);
  if (it == values_.end()) throw std::logic_error(fmt::format("no argument {}", key));
  return it->second;
}

namespace {
// The reference points into the stored value, so it holds until that key is set again or the Args
// object goes away.
template <class T>
const T& get(const ArgValue& value, std::string_view key) {
  if (const T* held = std::get_if<T>(&value)) return *held;
  throw std::logic_error(fmt::format("argument {} is of another kind", key));
}
template <class T>
std::optional<T> get_optional(const ArgValue& value, std::string_view key) {
  // Tested before get(), which would take the empty alternative for a wrong kind and throw.
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return get<T>(value, key);
}
}  // namespace

const std::string& Args::text(std::string_view key) const { return get<std::string>(at(key), key); }
std::optional<std::string> Args::optional_text(std::string_view key) const {
  return get_optional<std::string>(at(key), key);
}
const Json& Args::value(std::string_view key) const { return get<Json>(at(key), key); }
std::optional<Json> Args::optional_value(std::string_view key) const {
  return get_optional<Json>(at(key), key);
}
// whole(), port() and channel() read the same stored type, so asking for one in place of another
// does not throw. The same goes for value() and upstream().
std::uint64_t Args::whole(std::string_view key) const { return get<std::uint64_t>(at(key), key); }
std::optional<std::uint64_t> Args::optional_whole(std::string_view key) const {
  return get_optional<std::uint64_t>(at(key), key);
}
std::uint16_t Args::port(std::string_view key) const {
  return static_cast<std::uint16_t>(get<std::uint64_t>(at(key), key));
}
bool Args::flag(std::string_view key) const { return get<bool>(at(key), key); }
const std::vector<std::string>& Args::texts(std::string_view key) const {
  return get<std::vector<std::string>>(at(key), key);
}
const std::vector<Json>& Args::values(std::string_view key) const {
  return get<std::vector<Json>>(at(key), key);
}
const Json& Args::upstream(std::string_view key) const { return get<Json>(at(key), key); }
std::uint64_t Args::channel(std::string_view key) const { return get<std::uint64_t>(at(key), key); }

}  // namespace quorvane_lib
