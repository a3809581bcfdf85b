#pragma once
// The Anthropic turns of one window, remembered as they came back: the
// engine keeps only each assistant turn's text and tool calls, but extended
// thinking needs the signed thinking blocks returned unchanged later, so the
// gateway puts the remembered blocks back in place of the engine's copy.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_agent::anthropic {

// "t:" and the tool-use id.
std::string tool_key(std::string_view tool_use_id);
// "x:" and 16 hex digits of a fingerprint of the trimmed text; none for a
// blank text.
std::optional<std::string> text_key(std::string_view text);

class Replay {
 public:
  // At most this many keys are kept; a new key beyond it evicts the oldest.
  static constexpr std::size_t kMaxKeys = 2048;

  // Remembers one assistant turn's content blocks: under the tool key of
  // each tool use, or, without tool uses, under the text key of its text.
  // A turn with neither is not stored.
  void put(std::vector<nlohmann::json> blocks);

  // The blocks stored under `key`, or null.
  const std::vector<nlohmann::json>* find(const std::string& key) const;
  std::size_t size() const { return order_.size(); }

 private:
  std::deque<std::string> order_;  // every key of turns_ once, oldest first
  std::unordered_map<std::string, std::vector<nlohmann::json>> turns_;
};

}  // namespace quorvane_agent::anthropic
