/*
 * Derives lookup keys for an assistant turn and keeps its blocks in a bounded map. put() collects
 * a key from each tool use, falls back to the joined text, and stores the whole unfiltered block
 * list under every key; find() needs a key built by the same two functions.
 */
#include "agent/replay.hpp"

#include <fmt/format.h>

#include "agent/siphash.hpp"
#include "agent/text.hpp"

namespace quorvane_agent::anthropic {

std::string tool_key(std::string_view tool_use_id) { return "t:" + std::string(tool_use_id); }

std::optional<std::string> text_key(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  // The 0xFF byte ends the text, so the key of a text never equals the key
  // of a longer text that merely begins with it followed by other input.
  std::string input(trimmed);
  input.push_back('\xFF');
  return fmt::format("x:{:016x}", siphash13(input));
}

void Replay::put(std::vector<nlohmann::json> blocks) {
  std::vector<std::string> keys;
  std::string joined;
  for (const auto& block : blocks) {
    const auto type = block.find("type");
    if (type == block.end() || !type->is_string()) continue;
    if (*type == "tool_use") {
      const auto id = block.find("id");
      if (id != block.end() && id->is_string()) keys.push_back(tool_key(id->get<std::string>()));
    } else if (*type == "text") {
      const auto part = block.find("text");
      if (part != block.end() && part->is_string()) joined += part->get<std::string>();
    }
  }
  if (keys.empty()) {
    auto key = text_key(joined);
    if (!key) return;
    keys.push_back(std::move(*key));
  }
  for (const auto& key : keys) {
    auto [entry, inserted] = turns_.insert_or_assign(key, blocks);
    (void)entry;
    // A key already present gets the new blocks but keeps its place in order_, so order_ still
    // names it once. With 2048 keys held, a new one makes 2049 and the front key goes; other keys
    // of the evicted key's turn stay, each with its own copy.
    if (!inserted) continue;
    order_.push_back(key);
    while (order_.size() > kMaxKeys) {
      turns_.erase(order_.front());
      order_.pop_front();
    }
  }
}

const std::vector<nlohmann::json>* Replay::find(const std::string& key) const {
  const auto found = turns_.find(key);
  return found == turns_.end() ? nullptr : &found->second;
}

}  // namespace quorvane_agent::anthropic
