/*
 * JSON values become text through two recursive walkers, one compact and one indented, which meet
 * in the same string and float writers. Strings are measured one UTF-8 sequence at a time by a
 * scanner that also serves valid_utf8(), which replaces bad bytes, and path_text(), which refuses
 * them. The writers append to the string they are given and share no other state, so no order of
 * calls is needed. The list helpers at the end build JSON arrays or copy lists of values.
 */
#include "app/answer_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quorvane_lib::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it is ill-formed; then `bad` is the length of its maximal ill-formed
// subpart (at least 1), the part a replacing decoder turns into one U+FFFD.
std::size_t utf8_sequence(std::string_view text, std::size_t& bad) {
  // The cast matters where char is signed: a byte such as 0xE2 would otherwise be negative and
  // fail the range tests below. Byte 0 is read unchecked, so `text` must not be empty; the loops
  // that lead here run only while bytes remain.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    // After 0xE0 a second byte below 0xA0 would spell a code point under U+0800, which has a
    // shorter form. The 0x90 bound after 0xF0 does the same for code points under U+10000.
    need = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2, high = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    need = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3, high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation byte, an overlong lead or a byte never used
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= text.size()) {
      // The text ends inside a sequence. E2 82 at the end stops at i = 2, so both bytes count as
      // one bad part and give a single U+FFFD.
      bad = i;
      return 0;
    }
    const unsigned char c = byte(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (c < lo || c > hi) {
      // The offending byte is left out of the bad part, because it may start a sequence of its
      // own. E2 82 41 gives bad = 2 and the 0x41 is then read as "A"; ED A0 80 fails at once with
      // bad = 1, and its two other bytes are refused one by one.
      bad = i;
      return 0;
    }
  }
  return need + 1;
}

// One template serves json and ordered_json. Members are written in the order the object iterates
// them, so this code never sorts.
template <class Value>
void write_value(std::string& out, const Value& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer: {
      // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out
      // of room and its error code is not looked at. It writes no terminator, hence the append up
      // to `end`.
      char buffer[24];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::int64_t>()).ptr;
      out.append(buffer, end);
      return;
    }
    case value_t::number_unsigned: {
      char buffer[24];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::uint64_t>()).ptr;
      out.append(buffer, end);
      return;
    }
    case value_t::number_float:
      write_float(out, value.template get<double>());
      return;
    case value_t::string:
      write_string(out, value.template get_ref<const std::string&>());
      return;
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_value(out, element);
      }
      out += ']';
      return;
    }
    case value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string(out, it.key());
        out += ':';
        write_value(out, it.value());
      }
      out += '}';
      return;
    }
    case value_t::binary: {
      // Never built by the program; written as the list of its bytes.
      out += '[';
      bool first = true;
      for (auto b : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(static_cast<unsigned>(b));
      }
      out += ']';
      return;
    }
  }
}

// `depth` is the level of the line the value starts on. The caller has already written that line's
// indent or key, so only inner lines and the closing bracket are indented here: in {"a":[1]} the 1
// gets four spaces and its closing bracket two.
template <class Value>
void write_pretty(std::string& out, const Value& value, int depth) {
  const auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
  if (value.is_array() && !value.empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      write_pretty(out, element, depth + 1);
    }
    out += '\n';
    indent(depth);
    out += ']';
    return;
  }
  if (value.is_object() && !value.empty()) {
    out += "{\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      write_string(out, it.key());
      out += ": ";
      write_pretty(out, it.value(), depth + 1);
    }
    out += '\n';
    indent(depth);
    out += '}';
    return;
  }
  // Scalars end up here, and so do empty containers, which the compact writer gives as [] and {}
  // with no line break.
  write_value(out, value);
}

// Appends the UTF-8 sequence that `text` starts with, or U+FFFD in place of
// its bad bytes; answers how many bytes it took.
std::size_t append_sequence(std::string& out, std::string_view text) {
  std::size_t bad = 0;
  const std::size_t length = utf8_sequence(text, bad);
  if (length == 0) {
    out += kReplacement;
    // At least 1 even for bad input, so a loop that advances by the answer always ends.
    return bad;
  }
  out.append(text.data(), length);
  return length;
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The helper has already counted the bytes it took, so `continue` must skip the ++i below.
      i += append_sequence(out, text.substr(i));
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void write_float(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest digits that read back to the same double, as d.ddde±x.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // The sign is taken from the text rather than by comparing with zero, so negative zero keeps it
  // and is written -0.0.
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // 1234.5 arrives as 1.2345e+03, which leaves the digits 12345 and the exponent 3. atoi accepts
  // the plus sign but needs a terminated string, hence the copy.
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  if (negative) out += '-';
  // Laid out as Python's repr: positional from 1e-4 up to below 1e16, else
  // with an exponent of at least two digits.
  if (exponent < -4 || exponent >= 16) {
    // 1e16 becomes 1e+16 and 1.5e-7 becomes 1.5e-07.
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (exponent >= 0) {
    // The number of digits before the point. For 1234.5 it is 4, giving 1234 and then 5; for 100.0
    // the single digit 1 is padded with two zeros, and the added .0 keeps the number a float for a
    // reader.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
  } else {
    out += "0.";
    // 0.00012 has the digits 12 and the exponent -4, so three zeros go between the point and the
    // digits.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) i += append_sequence(out, text.substr(i));
  return out;
}

std::string compact(const json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string compact(const ordered_json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

void write_compact(std::string& out, const json& value) { write_value(out, value); }
void write_compact(std::string& out, const ordered_json& value) { write_value(out, value); }

std::string pretty(const json& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

std::string pretty(const ordered_json& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

quorvane_base::Result<std::string> path_text(const std::filesystem::path& path) {
  // The native form is the raw bytes of the path. They are checked and returned unchanged, since a
  // path with replaced bytes would name another file.
  const std::string& text = path.native();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = utf8_sequence(std::string_view(text).substr(i), bad);
    if (length == 0) return quorvane_base::fail("path contains invalid UTF-8 characters");
    i += length;
  }
  return text;
}

json values_to_array(std::vector<json> values) {
  // Made an array explicitly, so that an empty list gives [] and not null.
  json array = json::array();
  for (auto& value : values) array.push_back(std::move(value));
  return array;
}

json value_slice_to_array(std::span<const json> values) {
  json array = json::array();
  for (const auto& value : values) array.push_back(value);
  return array;
}

json strings_to_array(std::span<const std::string> strings) {
  json array = json::array();
  for (const auto& text : strings) array.push_back(text);
  return array;
}

std::vector<json> values_clone(std::span<const json> values) {
  return std::vector<json>(values.begin(), values.end());
}

void values_extend(std::vector<json>& list, std::span<const json> values) {
  // `values` must not view `list` itself: the insertion may move the elements it is reading.
  list.insert(list.end(), values.begin(), values.end());
}

}  // namespace quorvane_lib::json
