#pragma once
// The Anthropic Messages API as the gateway addresses it.

#include <string>
#include <string_view>

namespace quorvane_agent::anthropic {

// The Messages address for a configured endpoint: trimmed, trailing slashes
// dropped, then "/v1/messages" completed ("…/v1" gets "/messages", an address
// already ending in "/v1/messages" stays).
std::string messages_url(std::string_view endpoint);

}  // namespace quorvane_agent::anthropic
