#include "agent/anthropic_reply.hpp"

#include "agent/anthropic_json.hpp"
#include "agent/text.hpp"

namespace quorvane_agent::anthropic {

using nlohmann::json;

json openai_usage(std::uint64_t input, std::uint64_t cache_read, std::uint64_t cache_creation,
                  std::uint64_t cache_creation_1h, std::uint64_t output, std::uint64_t thinking) {
  // Plain unsigned sums: counts no real reply comes near wrap rather than fail.
  const std::uint64_t prompt = input + cache_read + cache_creation;
  return json{
      {"prompt_tokens", prompt},
      {"completion_tokens", output},
      {"total_tokens", prompt + output},
      {"prompt_tokens_details", {{"cached_tokens", cache_read}}},
      {"completion_tokens_details", {{"reasoning_tokens", thinking}}},
      {"cache_creation_input_tokens", cache_creation},
      {"cache_creation_1h_input_tokens", cache_creation_1h},
  };
}

json usage_from_reply(const json& usage) {
  return openai_usage(count_or_zero(member(usage, "input_tokens")), count_or_zero(member(usage, "cache_read_input_tokens")),
                      count_or_zero(member(usage, "cache_creation_input_tokens")),
                      count_or_zero(member(member(usage, "cache_creation"), "ephemeral_1h_input_tokens")),
                      count_or_zero(member(usage, "output_tokens")),
                      count_or_zero(member(member(usage, "output_tokens_details"), "thinking_tokens")));
}

std::string_view finish_reason_for(std::string_view stop_reason) {
  if (stop_reason == "max_tokens" || stop_reason == "model_context_window_exceeded") return "length";
  if (stop_reason == "tool_use") return "tool_calls";
  return "stop";
}

std::string refusal_note(const json& stop_details) {
  const std::string& explanation = string_or_empty(member(stop_details, "explanation"));
  if (!explanation.empty()) return "\n\n(Claude declined this request: " + explanation + ")";
  const std::string& category = string_or_empty(member(stop_details, "category"));
  if (!category.empty()) return "\n\n(Claude declined this request: " + category + ".)";
  return "\n\n(Claude declined this request.)";
}

Completion message_to_completion(const json& reply, std::string_view model) {
  Completion result;
  const json& content = member(reply, "content");
  if (content.is_array()) result.blocks.assign(content.begin(), content.end());

  std::string text;
  json calls = json::array();
  for (const auto& block : result.blocks) {
    const json& type = member(block, "type");
    if (is_string(type, "text")) {
      text += string_or_empty(member(block, "text"));
    } else if (is_string(type, "tool_use")) {
      calls.push_back(json{{"id", member(block, "id")},
                           {"type", "function"},
                           {"function", {{"name", member(block, "name")}, {"arguments", compact(member(block, "input"))}}}});
    }
  }
  const json& stop = member(reply, "stop_reason");
  const std::string_view reason = stop.is_string() ? std::string_view(stop.get_ref<const std::string&>()) : "end_turn";
  if (reason == "refusal") text += refusal_note(member(reply, "stop_details"));

  json message = {{"role", "assistant"}, {"content", std::move(text)}};
  if (!calls.empty()) message["tool_calls"] = std::move(calls);
  const json& id = member(reply, "id");
  result.completion = json{
      {"id", id.is_string() ? id : json("chatcmpl-quorvane")},
      {"object", "chat.completion"},
      {"model", std::string(model)},
      {"choices", json::array({json{{"index", 0}, {"message", std::move(message)}, {"finish_reason", finish_reason_for(reason)}}})},
      {"usage", usage_from_reply(member(reply, "usage"))},
  };
  return result;
}

std::string error_to_openai(std::string_view body) {
  json parsed = parse_bounded(body);
  if (parsed.is_discarded()) parsed = nullptr;
  const json& error = member(parsed, "error");
  const json& message = member(error, "message");
  const json& type = member(error, "type");
  const std::string decoded = message.is_string() ? std::string() : text::lossy_utf8(body);
  const json object = {
      {"error",
       {{"message", message.is_string() ? message : json(std::string(text::first_chars(decoded, 300)))},
        {"type", type.is_string() ? type : json("upstream_error")}}},
  };
  return compact(object);
}

}  // namespace quorvane_agent::anthropic
