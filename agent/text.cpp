#include "agent/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quorvane_agent::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls visit(start, end, c) for each character; c is negative for an
// ill-formed subpart. ICU's macro is written for int32_t indices but is a
// plain macro, so 64-bit ones serve texts of any length.
template <class Visit>
void each_char(std::string_view bytes, Visit visit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c)) return;
  }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  each_char(bytes, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (c < 0) {
      out.append(kReplacement);
    } else {
      out.append(bytes.substr(start, end - start));
    }
    return true;
  });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // ASCII is by far the most common text on the wire.
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return true;
  bool valid = true;
  each_char(bytes.substr(i), [&](std::size_t, std::size_t, UChar32 c) {
    valid = c >= 0;
    return valid;
  });
  return valid;
}

std::string_view trim(std::string_view value) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(value.data());
  std::size_t begin = 0;
  while (begin < value.size()) {
    std::int32_t i = 0;
    UChar32 c;
    const auto rest = static_cast<std::int32_t>(std::min<std::size_t>(value.size() - begin, 4));
    U8_NEXT(data + begin, i, rest, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin += static_cast<std::size_t>(i);
  }
  std::size_t end = value.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(data + start, i, static_cast<std::int32_t>(end - start), c);
    if (c < 0 || start + static_cast<std::size_t>(i) != end || !u_isUWhiteSpace(c)) break;
    end = start;
  }
  return value.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view value, std::size_t count) {
  std::size_t end = value.size();
  std::size_t seen = 0;
  each_char(value, [&](std::size_t start, std::size_t, UChar32) {
    if (seen == count) {
      end = start;
      return false;
    }
    ++seen;
    return true;
  });
  return value.substr(0, end);
}

}  // namespace quorvane_agent::text
