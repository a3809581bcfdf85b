#pragma once
// UTF-8 texts as manifests, licence terms and the output of child programs
// need them: white space at the ends, blank texts, bytes that are not UTF-8.

#include <string>
#include <string_view>

namespace quorvane_plugins {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_space(std::string_view text);

// Empty, or made only of Unicode white space.
bool is_blank(std::string_view text);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace quorvane_plugins
