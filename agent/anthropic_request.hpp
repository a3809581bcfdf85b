#pragma once
// OpenAI-style chat requests, as the engine sends them, turned into requests
// for the Anthropic Messages API: the system text placed apart, content parts
// and tool results converted, earlier assistant turns put back exactly as
// Anthropic gave them (signed thinking included), tools and thinking asked
// for as the model takes them. Pure functions; input they cannot use is
// skipped or replaced by a stated default, never an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/replay.hpp"

namespace quorvane_agent::anthropic {

// Which kind of thinking request a model takes.
enum class ThinkingMode {
  Adaptive,  // adaptive thinking, with an effort setting
  Budget,    // thinking with a token budget
  Off,       // no thinking asked for
};

// Read from the model name's pieces after "claude-"; names it does not know
// take adaptive thinking.
ThinkingMode thinking_for(std::string_view model);

// The request asks Anthropic to bind thinking blocks ("thinking" holds
// "block_binding"), which needs the binding beta header.
bool uses_binding(const nlohmann::json& request);

// The beta header that goes with a request that binds thinking blocks.
inline constexpr std::string_view kBindingBeta = "thinking-binding-controls-2026-08-01";

// The text of an OpenAI "content" value: a string itself, the joined "text"
// parts of an array, "" for anything else.
std::string content_text(const nlohmann::json& content);

// The Messages request for an OpenAI-style chat request, with the window's
// model, effort and output limit; remembered turns in `replay` replace the
// engine's flattened copies of them.
nlohmann::json to_messages_request(const nlohmann::json& request, std::string_view model,
                                   const std::optional<std::string>& effort, std::uint64_t max_tokens,
                                   const Replay& replay);

}  // namespace quorvane_agent::anthropic
