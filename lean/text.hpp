#pragma once
// Small text rules the Lean side shares: UTF-8 checks and repair (tools and
// file names may hand us anything), lengths in UTF-16 code units (the unit of
// LSP positions), trimming, and percent-decoding of document addresses.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_lean::text {

bool is_valid_utf8(std::string_view bytes);
// `bytes` with each ill-formed part replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// The length of UTF-8 text in UTF-16 code units: 2 for a character beyond
// U+FFFF, else 1 (a stray byte counts 1).
std::size_t utf16_length(std::string_view utf8);

// Without Unicode white space at either end.
std::string_view trim(std::string_view text);

// "%XX" escapes decoded; text with a malformed escape is answered unchanged.
std::string percent_decode(std::string_view text);

}  // namespace quorvane_lean::text
