#pragma once
// The chat route's road to an Anthropic provider: the engine's OpenAI-style
// request translated (with the window's remembered turns) and posted to the
// Messages address; errors and plain replies read whole and translated,
// streams translated as they come; metered like every other call.

#include <cstddef>
#include <memory>
#include <string>

#include "agent/gateway.hpp"
#include "agent/shared.hpp"

namespace quorvane_agent::anthropic {

// A plain reply or an error body longer than this is treated as one that
// could not be read: nothing real comes near it.
inline constexpr std::size_t kMaxWholeReply = 64 * 1024 * 1024;

// Answers a chat request that passed the route's checks, for a window whose
// provider is "anthropic". `request_bytes` is the body's size as received.
void chat_anthropic(const std::shared_ptr<Shared>& shared, const std::string& label, ChatCall call,
                    std::size_t request_bytes, Respond respond);

}  // namespace quorvane_agent::anthropic
