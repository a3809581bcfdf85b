#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/anthropic_reply.hpp"

namespace {

using nlohmann::json;
using namespace quorvane_agent::anthropic;

TEST(MessageToCompletion, replies_become_completions_of_the_configured_model) {
  struct Case {
    const char* name;
    const char* reply;
    const char* completion;  // without "model", which is always "claude-x"
    std::size_t blocks;
  };
  const std::string zero_usage =
      R"({"prompt_tokens":0,"completion_tokens":0,"total_tokens":0,"prompt_tokens_details":{"cached_tokens":0},"completion_tokens_details":{"reasoning_tokens":0},"cache_creation_input_tokens":0,"cache_creation_1h_input_tokens":0})";
  const std::vector<Case> cases = {
      {"text blocks joined, thinking only among the blocks",
       R"({"id":"msg_1","model":"claude-real","content":[{"type":"thinking","thinking":"hm","signature":"s"},{"type":"text","text":"Two "},{"type":"text","text":"parts"},{"type":"text","text":7}],"stop_reason":"end_turn"})",
       R"({"id":"msg_1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Two parts"},"finish_reason":"stop"}]})", 4},
      {"tool uses become tool calls with compact arguments",
       R"({"id":"","content":[{"type":"tool_use","id":"toolu_1","name":"read","input":{"a":1, "b": [1, 2]}},{"type":"tool_use"}],"stop_reason":"tool_use"})",
       R"({"id":"","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"","tool_calls":[{"id":"toolu_1","type":"function","function":{"name":"read","arguments":"{\"a\":1,\"b\":[1,2]}"}},{"id":null,"type":"function","function":{"name":null,"arguments":"null"}}]},"finish_reason":"tool_calls"}]})", 2},
      {"refusal with an explanation",
       R"({"content":[{"type":"text","text":"No."}],"stop_reason":"refusal","stop_details":{"explanation":"unsafe","category":"cyber"}})",
       R"J({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"No.\n\n(Claude declined this request: unsafe)"},"finish_reason":"stop"}]})J", 1},
      {"refusal with a category only",
       R"({"stop_reason":"refusal","stop_details":{"explanation":"","category":"cyber"}})",
       R"J({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"\n\n(Claude declined this request: cyber.)"},"finish_reason":"stop"}]})J", 0},
      {"refusal without details",
       R"({"stop_reason":"refusal","stop_details":"x"})",
       R"J({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"\n\n(Claude declined this request.)"},"finish_reason":"stop"}]})J", 0},
      {"max_tokens", R"({"stop_reason":"max_tokens"})",
       R"({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"length"}]})", 0},
      {"context window", R"({"stop_reason":"model_context_window_exceeded"})",
       R"({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"length"}]})", 0},
      {"capitals are another reason", R"({"stop_reason":"MAX_TOKENS","id":5})",
       R"({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}]})", 0},
      {"null", "null",
       R"({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}]})", 0},
      {"an array", R"([{"type":"text","text":"x"}])",
       R"({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}]})", 0},
      {"content that is no array", R"({"content":{"type":"text","text":"x"},"stop_reason":7})",
       R"({"id":"chatcmpl-quorvane","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}]})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = json::parse(c.reply);
    const Completion out = message_to_completion(reply, "claude-x");
    json expected = json::parse(c.completion);
    expected["model"] = "claude-x";
    expected["usage"] = json::parse(zero_usage);
    EXPECT_EQ(out.completion, expected);
    ASSERT_EQ(out.blocks.size(), c.blocks);
    if (c.blocks > 0) {
      EXPECT_EQ(json(out.blocks), reply["content"]);
    }
    EXPECT_FALSE(out.completion.contains("created"));
  }
}

TEST(MessageToCompletion, usage_arithmetic) {
  struct Case {
    const char* usage;
    std::vector<std::uint64_t> expected;  // prompt, completion, total, cached, reasoning, creation, creation 1h
  };
  const std::vector<Case> cases = {
      {R"({"input_tokens":10,"cache_read_input_tokens":200,"cache_creation_input_tokens":30,"cache_creation":{"ephemeral_1h_input_tokens":5},"output_tokens":7,"output_tokens_details":{"thinking_tokens":3}})",
       {240, 7, 247, 200, 3, 30, 5}},
      {R"({"input_tokens":-1,"output_tokens":2.5,"cache_read_input_tokens":"9"})", {0, 0, 0, 0, 0, 0, 0}},
      {R"({"input_tokens":1e300,"output_tokens":99999999999999999999999})", {0, 0, 0, 0, 0, 0, 0}},
      {R"({"input_tokens":18446744073709551615,"output_tokens":2})", {18446744073709551615ull, 2, 1, 0, 0, 0, 0}},
      {R"([1,2])", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    const json usage = message_to_completion(json{{"usage", json::parse(c.usage)}}, "m").completion["usage"];
    const std::vector<std::uint64_t> got = {
        usage["prompt_tokens"],       usage["completion_tokens"],
        usage["total_tokens"],        usage["prompt_tokens_details"]["cached_tokens"],
        usage["completion_tokens_details"]["reasoning_tokens"], usage["cache_creation_input_tokens"],
        usage["cache_creation_1h_input_tokens"]};
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(usage.size(), 7u);
  }
}

TEST(MessageToCompletion, writes_its_members_in_byte_order) {
  const json reply = json::parse(R"({"id":"m","content":[{"type":"tool_use","id":"t","name":"n","input":{}}]})");
  const std::string text = message_to_completion(reply, "claude-x").completion.dump();
  EXPECT_TRUE(text.starts_with(R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"",)")) << text;
  EXPECT_NE(text.find(R"("id":"m","model":"claude-x","object":"chat.completion","usage":{)"), std::string::npos);
}

TEST(ErrorToOpenai, keeps_the_upstreams_words_or_cuts_the_raw_body) {
  const std::string long_message(400, 'm');
  const std::string html = "<html>" + std::string(994, 'x');
  // 299 ASCII characters, then a character of two bytes, then more.
  const std::string accented = std::string(299, 'a') + "\xc3\xa9" + "zzz";
  struct Case {
    std::string body;
    std::string message;
    std::string type;
  };
  const std::vector<Case> cases = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":")" + long_message + R"("}})", long_message, "overloaded_error"},
      {R"({"error":{"type":"invalid_request_error","message":"max_tokens: too large"}})", "max_tokens: too large", "invalid_request_error"},
      {html, html.substr(0, 300), "upstream_error"},
      {R"({"error":{"message":5,"type":"x"}})", R"({"error":{"message":5,"type":"x"}})", "x"},
      {accented, std::string(299, 'a') + "\xc3\xa9", "upstream_error"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte", "upstream_error"},
      {"", "", "upstream_error"},
      {"null", "null", "upstream_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    const std::string text = error_to_openai(c.body);
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed, (json{{"error", {{"message", c.message}, {"type", c.type}}}}));
    EXPECT_EQ(text, parsed.dump());
  }
}

}  // namespace
