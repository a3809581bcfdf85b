#include "plugins/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quorvane_plugins {

namespace {

// The code point at `at` (advancing `next`), or a negative value for bytes
// that are not UTF-8, which are never white space.
UChar32 code_point_at(std::string_view text, std::int32_t at, std::int32_t& next) {
  next = at;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), next, static_cast<std::int32_t>(text.size()), c);
  return c;
}

bool space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  // Texts of manifests are bounded well below 2 GiB by their readers.
  std::int32_t start = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (start < size) {
    std::int32_t next = 0;
    if (!space(code_point_at(text, start, next))) break;
    start = next;
  }
  std::int32_t end = size;
  while (end > start) {
    std::int32_t before = end;
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), start, before, c);
    if (!space(c)) break;
    end = before;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < size) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, size, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  return out;
}

}  // namespace quorvane_plugins
