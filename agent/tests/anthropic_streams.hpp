#pragma once
// Recorded-style Anthropic event streams for the translation tests and the
// benchmark: each as the provider writes it, "event:" line and all.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_agent::testing {

// One server-sent event as Anthropic writes it.
inline std::string anthropic_event(const nlohmann::json& data) {
  return "event: " + data.value("type", std::string("message")) + "\ndata: " + data.dump() + "\n\n";
}

inline std::string anthropic_stream(const std::vector<nlohmann::json>& events) {
  std::string out;
  for (const auto& event : events) out += anthropic_event(event);
  return out;
}

// message_start, a thinking block (its text and signature in pieces), a
// text block, two tool uses (the second without input pieces), the stop and
// the usage: a whole turn of a thinking model that calls tools. Mathematics
// and Greek in the texts, so splits fall inside characters.
inline std::vector<nlohmann::json> thinking_turn_events() {
  using nlohmann::json;
  return {
      {{"type", "message_start"},
       {"message",
        {{"id", "msg_01"}, {"type", "message"}, {"role", "assistant"}, {"content", json::array()},
         {"model", "claude-opus-4-6"},
         {"usage", {{"input_tokens", 10}, {"cache_read_input_tokens", 100}, {"cache_creation_input_tokens", 0}, {"output_tokens", 1}}}}}},
      {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}}},
      {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", "Consider \u2200 x \u2208 \u211d"}}}},
      {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", ", x\u00b2 \u2265 0."}}}},
      {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "signature_delta"}, {"signature", "EqQBCkYIBxgCKkDsig=="}}}},
      {{"type", "content_block_stop"}, {"index", 0}},
      {{"type", "ping"}},
      {{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "text"}, {"text", ""}}}},
      {{"type", "content_block_delta"}, {"index", 1}, {"delta", {{"type", "text_delta"}, {"text", "Reading both: "}}}},
      {{"type", "content_block_delta"}, {"index", 1}, {"delta", {{"type", "text_delta"}, {"text", "\u03b1\u03b2\u03b3 \u2192 \U0001d53c"}}}},
      {{"type", "content_block_stop"}, {"index", 1}},
      {{"type", "content_block_start"}, {"index", 2},
       {"content_block", {{"type", "tool_use"}, {"id", "toolu_a"}, {"name", "read"}, {"input", json::object()}}}},
      {{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", ""}}}},
      {{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"path\": \"\u211d"}}}},
      {{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", ".md\"}"}}}},
      {{"type", "content_block_stop"}, {"index", 2}},
      {{"type", "content_block_start"}, {"index", 3},
       {"content_block", {{"type", "tool_use"}, {"id", "toolu_b"}, {"name", "list"}, {"input", json::object()}}}},
      {{"type", "content_block_stop"}, {"index", 3}},
      {{"type", "message_delta"}, {"delta", {{"type", "message_delta"}, {"stop_reason", "tool_use"}, {"stop_sequence", nullptr}}},
       {"usage", {{"output_tokens", 50}, {"output_tokens_details", {{"thinking_tokens", 20}}}}}},
      {{"type", "message_stop"}},
  };
}

}  // namespace quorvane_agent::testing
