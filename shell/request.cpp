/*
 * Looks up request headers without regard to case, and hands a body's text to GLib without copying
 * its bytes.
 */
#include <algorithm>
#include <cctype>

#include "shell/response_bytes.hpp"
#include "shell/shell.hpp"

namespace quorvane_shell {

// The first match wins; a missing header and an empty one both give an empty string.
std::string Request::header(std::string_view name) const {
  auto same = [&](const std::string& candidate) {
    return std::equal(candidate.begin(), candidate.end(), name.begin(), name.end(),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
  };
  for (const auto& [key, value] : headers) {
    if (same(key)) return value;
  }
  return {};
}

GBytes* take_bytes(std::string body) {
  // On the heap, so the bytes outlive this call until GLib's free function deletes the string.
  auto* owned = new std::string(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
}

}  // namespace quorvane_shell
