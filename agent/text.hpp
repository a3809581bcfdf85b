#pragma once
// Text as the assistant's peers send it: UTF-8 that may be broken, blanks
// by the Unicode White_Space property, and lengths counted in characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_agent::text {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart); valid input comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `value` without Unicode white space at either end.
std::string_view trim(std::string_view value);

// The first `count` characters (code points) of valid UTF-8 `value`.
std::string_view first_chars(std::string_view value, std::size_t count);

}  // namespace quorvane_agent::text
