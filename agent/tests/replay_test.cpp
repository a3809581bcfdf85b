#include <gtest/gtest.h>

#include <string>

#include "agent/replay.hpp"
#include "agent/siphash.hpp"

namespace {

using nlohmann::json;
using quorvane_agent::anthropic::Replay;
using quorvane_agent::anthropic::text_key;
using quorvane_agent::anthropic::tool_key;

TEST(Siphash13, matches_published_values_for_the_zero_key) {
  EXPECT_EQ(quorvane_agent::siphash13(""), 0xd1fba762150c532cull);
  EXPECT_EQ(quorvane_agent::siphash13("siphash"), 0x8264ceeccb16bcbeull);
  EXPECT_EQ(quorvane_agent::siphash13("digest-sip_hash"), 0xce31007e34130c0aull);
}

TEST(ReplayKeys, text_keys_ignore_surrounding_blanks_and_blank_texts_have_none) {
  const auto key = text_key("The answer is 42.");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 2u + 16u);
  EXPECT_EQ(key->substr(0, 2), "x:");
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef", 2), std::string::npos);
  EXPECT_EQ(text_key(" \n The answer is 42.\u3000"), key);
  EXPECT_NE(text_key("The answer is 43."), key);
  EXPECT_FALSE(text_key(" \t\n"));
  EXPECT_EQ(tool_key("toolu_1"), "t:toolu_1");
}

json thinking() { return {{"type", "thinking"}, {"thinking", "hmm"}, {"signature", "sig"}}; }
json tool_use(const char* id) { return {{"type", "tool_use"}, {"id", id}, {"name", "read"}, {"input", json::object()}}; }
json text_block(const char* text) { return {{"type", "text"}, {"text", text}}; }

TEST(Replay, stores_a_turn_under_each_tool_use_or_else_under_its_text) {
  Replay replay;
  replay.put({thinking(), text_block("Let me look."), tool_use("a"), tool_use("b")});
  ASSERT_NE(replay.find("t:a"), nullptr);
  ASSERT_NE(replay.find("t:b"), nullptr);
  EXPECT_EQ(replay.find("t:a")->size(), 4u);  // the whole turn, thinking included
  EXPECT_EQ(replay.find(*text_key("Let me look.")), nullptr);

  replay.put({thinking(), text_block("Two "), text_block("parts")});
  ASSERT_NE(replay.find(*text_key("Two parts")), nullptr);

  replay.put({thinking()});  // neither tool use nor text: nothing to key it by
  replay.put({thinking(), text_block("   ")});
  EXPECT_EQ(replay.size(), 3u);
}

TEST(Replay, evicts_the_oldest_key_and_storing_a_key_again_keeps_its_place) {
  Replay replay;
  for (std::size_t i = 1; i <= Replay::kMaxKeys; ++i) {
    replay.put({tool_use(("k" + std::to_string(i)).c_str())});
  }
  // Storing the first key again replaces its blocks but not its age.
  replay.put({text_block("new"), tool_use("k1")});
  EXPECT_EQ(replay.find("t:k1")->size(), 2u);
  replay.put({tool_use("k2049")});
  EXPECT_EQ(replay.size(), Replay::kMaxKeys);
  EXPECT_EQ(replay.find("t:k1"), nullptr);
  EXPECT_NE(replay.find("t:k2"), nullptr);
  EXPECT_NE(replay.find("t:k2049"), nullptr);
}

}  // namespace
