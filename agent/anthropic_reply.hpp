#pragma once
// Anthropic Messages replies turned into what an OpenAI-style client reads:
// a plain reply into a chat completion (with the reply's content blocks
// handed back for replay), the token counts into a usage object, the stop
// reason into a finish reason, and an error body into an OpenAI-style one.
// Pure; every missing or mistyped member has a stated fallback.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_agent::anthropic {

struct Completion {
  nlohmann::json completion;  // {choices, id, model, object, usage}; no "created"
  std::vector<nlohmann::json> blocks;  // the reply's "content" as it came
};

// A plain reply as a "chat.completion" of the configured model: its text
// blocks joined, its tool uses as tool calls, thinking left to replay.
Completion message_to_completion(const nlohmann::json& reply, std::string_view model);

// The compact {"error":{"message","type"}} of an upstream error body: the
// upstream's own message and type when it gave them, else the first 300
// characters of the body and "upstream_error".
std::string error_to_openai(std::string_view body);

// The usage object: prompt = input + cache read + cache creation; thinking
// is reported apart and not added to the completion tokens.
nlohmann::json openai_usage(std::uint64_t input, std::uint64_t cache_read, std::uint64_t cache_creation,
                            std::uint64_t cache_creation_1h, std::uint64_t output, std::uint64_t thinking);

// "length" for running out of room, "tool_calls" for "tool_use", else "stop".
std::string_view finish_reason_for(std::string_view stop_reason);

// The paragraph added to a refused answer, from its "stop_details".
std::string refusal_note(const nlohmann::json& stop_details);

// The six usage inputs read from an Anthropic "usage" object (0 for each
// that is not a non-negative integer), as openai_usage takes them.
nlohmann::json usage_from_reply(const nlohmann::json& usage);

}  // namespace quorvane_agent::anthropic
