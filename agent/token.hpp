#pragma once
// The bearer token: the only credential between the core and a window's
// engine, sent by the engine as "Authorization: Bearer {token}".

#include <string>
#include <string_view>

namespace quorvane_agent {

// 16 bytes from the system's random generator as 32 lowercase hex digits.
std::string make_token();

// Whether an Authorization header value is exactly "Bearer " and `token`.
// Values with bytes other than tab and visible ASCII are refused; the token's
// bytes are compared in constant time.
bool bearer_matches(std::string_view header_value, std::string_view token);

}  // namespace quorvane_agent
