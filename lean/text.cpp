#include "lean/text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

namespace quorvane_lean::text {

bool is_valid_utf8(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  int32_t substitutions = 0;
  // Preflight only: nothing is written, the count of repairs is what we need.
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
                       &substitutions, &status);
  return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) && substitutions == 0;
}

std::string valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string repaired;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
      .toUTF8String(repaired);
  return repaired;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: counted with its lead
    units += byte >= 0xF0 ? 2 : 1;        // four-byte forms are the characters beyond U+FFFF
  }
  return units;
}

std::string_view trim(std::string_view text) {
  auto white_at = [&](std::size_t at, UChar32& c, std::size_t& next) {
    int32_t i = static_cast<int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    next = static_cast<std::size_t>(i);
    return c >= 0 && u_isUWhiteSpace(c);
  };
  std::size_t start = 0;
  UChar32 c = 0;
  std::size_t next = 0;
  while (start < text.size() && white_at(start, c, next)) start = next;
  std::size_t end = start;
  // Walk forwards, remembering where the last non-white character ended.
  for (std::size_t at = start; at < text.size(); at = next) {
    if (!white_at(at, c, next)) end = next;
  }
  return text.substr(start, end - start);
}

std::string percent_decode(std::string_view text) {
  auto checked = boost::urls::make_pct_string_view(text);
  if (!checked) return std::string(text);
  return checked->decode();
}

}  // namespace quorvane_lean::text
