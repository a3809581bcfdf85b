#pragma once
// Unicode white space at the ends of a UTF-8 text, as manifests and licence
// terms are trimmed and judged blank.

#include <string_view>

namespace quorvane_plugins {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_space(std::string_view text);

// Empty, or made only of Unicode white space.
bool is_blank(std::string_view text);

}  // namespace quorvane_plugins
