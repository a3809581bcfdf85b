#include "refs/catalogue.hpp"

#include <limits>
#include <utility>

namespace quorvane_refs {

namespace {

const nlohmann::json kNull;

bool letter_or_digit(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

void hex_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return kNull;
  auto found = value.find(key);
  return found == value.end() ? kNull : *found;
}

const std::string* string_at(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json& found = member(value, key);
  return found.is_string() ? found.get_ptr<const std::string*>() : nullptr;
}

const std::string* first_string(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ptr<const std::string*>();
  if (value.is_array() && !value.empty() && value.front().is_string()) {
    return value.front().get_ptr<const std::string*>();
  }
  return nullptr;
}

std::optional<std::int64_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> decimal(std::string_view text, bool plus) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || (plus && text.front() == '+'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number so that the least 64-bit value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (kLeast + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kLeast) return std::nullopt;
  return -value;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (letter_or_digit(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      hex_byte(out, byte);
    }
  }
  return out;
}

std::string path_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (letter_or_digit(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      hex_byte(out, byte);
    }
  }
  return out;
}

void add_member(nlohmann::json& object, std::string_view key, nlohmann::json value) {
  auto& members = object.get_ref<nlohmann::json::object_t&>();
  members.emplace_hint(members.end(), key, std::move(value));
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

nlohmann::json issued_year(std::int64_t year) {
  // Built in place: nlohmann's initialiser lists copy each level once more,
  // and thousands of records each carry one.
  nlohmann::json parts(nlohmann::json::value_t::array);
  parts.emplace_back(nlohmann::json::value_t::array).emplace_back(year);
  nlohmann::json issued(nlohmann::json::value_t::object);
  issued["date-parts"] = std::move(parts);
  return issued;
}

}  // namespace quorvane_refs
