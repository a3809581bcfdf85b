#include "agent/sse_translator.hpp"

#include <algorithm>
#include <chrono>

#include "agent/anthropic_json.hpp"
#include "agent/anthropic_reply.hpp"
#include "agent/text.hpp"

namespace quorvane_agent::anthropic {

using nlohmann::json;

namespace {

std::uint64_t now_seconds() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Where a trailing character that lacks its last bytes begins, or the end.
std::size_t complete_prefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[n - k]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (byte < 0xC0) return n;            // ASCII
    const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return needed > k ? n - k : n;
  }
  return n;
}

// Appends `value` to the string member `key` of a block (a missing or
// non-string member counts as ""). Blocks that are not objects stay as they are.
void append_member(json& block, const char* key, std::string_view value) {
  if (block.is_null()) block = json::object();
  if (!block.is_object()) return;
  json& target = block[key];
  if (!target.is_string()) target = "";
  target.get_ref<std::string&>().append(value);
}

bool has_line_feed(std::string_view bytes) {
  // A few bytes are looked at in place: a library call per byte would cost
  // more than the byte when a provider's writes arrive one at a time.
  if (bytes.size() > 16) return bytes.find('\n') != std::string_view::npos;
  for (const char c : bytes) {
    if (c == '\n') return true;
  }
  return false;
}

// ASCII bytes none of which is a line feed.
bool quiet_ascii(std::string_view bytes) {
  unsigned char seen = 0;
  bool line_feed = false;
  for (const char c : bytes) {
    seen |= static_cast<unsigned char>(c);
    line_feed |= c == '\n';
  }
  return seen < 0x80 && !line_feed;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

StreamTranslator::StreamTranslator(std::string model) : StreamTranslator(std::move(model), now_seconds()) {}

StreamTranslator::StreamTranslator(std::string model, std::uint64_t created) : model_(std::move(model)), created_(created) {
  refresh_tail();
}

void StreamTranslator::refresh_tail() {
  // Everything after the finish reason is the same in every chunk until the
  // id changes: written once instead of once per chunk.
  tail_ = ",\"index\":0}],\"created\":" + std::to_string(created_) + ",\"id\":" + compact(json(id_)) +
          ",\"model\":" + compact(json(model_)) + ",\"object\":\"chat.completion.chunk\"}\n\n";
}

std::string StreamTranslator::chunk(const json& delta, std::optional<std::string_view> finish_reason) const {
  std::string out = "data: {\"choices\":[{\"delta\":";
  out += compact(delta);
  out += ",\"finish_reason\":";
  out += finish_reason ? compact(json(*finish_reason)) : "null";
  out += tail_;
  return out;
}

json StreamTranslator::usage() const {
  return openai_usage(input_tokens_, cache_read_, cache_creation_, cache_creation_1h_, output_tokens_, thinking_tokens_);
}

std::string StreamTranslator::final_chunks(bool by_stop) {
  if (finished_) return "";
  finished_ = true;
  ended_by_stop_ = by_stop;
  std::string out;
  if (!stop_reason_) out += chunk(json::object(), "stop");
  const json usage_chunk = {
      {"choices", json::array()}, {"created", created_},  {"id", id_},
      {"model", model_},          {"object", "chat.completion.chunk"}, {"usage", usage()},
  };
  out += "data: " + compact(usage_chunk) + "\n\ndata: [DONE]\n\n";
  return out;
}

void StreamTranslator::take_held() {
  if (held_ == 0) return;
  // ASCII is whole characters: checked at once, unless it follows the first
  // bytes of a character still waiting for its last.
  const bool whole = checked_ == buffer_.size();
  buffer_.append(held_bytes_, held_);
  held_ = 0;
  if (whole) checked_ = buffer_.size();
}

std::string StreamTranslator::feed_piece(std::string_view bytes) {
  std::string out;
  if (failure_) {
    held_ = 0;
    return out;
  }
  take_held();
  // A provider's writes may arrive a few bytes at a time. A small piece of
  // ASCII without a line feed, after text already checked, is whole text
  // that completes no event: it is only kept, in one pass over its bytes.
  if (bytes.size() <= 16 && checked_ == buffer_.size() && quiet_ascii(bytes)) {
    if (bytes.size() == 1) {
      buffer_.push_back(bytes.front());
    } else {
      buffer_.append(bytes);
    }
    checked_ = buffer_.size();
    if (buffer_.size() - start_ > kMaxEvent) fail_oversized();
    return out;
  }
  buffer_.append(bytes);
  // Bytes are checked as UTF-8 once their characters are whole: a character
  // split between two pieces waits for its last bytes, so mathematics
  // (∀, ℝ, Greek) and signed thinking arrive as they were sent.
  check_text(false);
  // Both separators end with a line feed, which is never part of a waiting
  // character: a piece without one completes no event.
  if (has_line_feed(bytes)) scan_events(out);
  if (buffer_.size() - start_ > kMaxEvent) fail_oversized();
  return out;
}

void StreamTranslator::fail_oversized() {
  failure_ = "The provider sent an event larger than 16 MiB; the reply was cut off.";
  buffer_.clear();
  buffer_.shrink_to_fit();
  start_ = checked_ = scanned_ = 0;
}

void StreamTranslator::check_text(bool at_end) {
  const std::string_view unchecked = std::string_view(buffer_).substr(checked_);
  // A few ASCII bytes, the usual small piece, are whole characters as they stand.
  if (unchecked.size() <= 16 &&
      std::all_of(unchecked.begin(), unchecked.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    checked_ = buffer_.size();
    return;
  }
  const std::size_t whole = at_end ? unchecked.size() : complete_prefix(unchecked);
  const std::string_view fresh = unchecked.substr(0, whole);
  if (text::is_valid_utf8(fresh)) {
    checked_ += whole;
    return;
  }
  // Ill-formed bytes become U+FFFD; the bytes still waiting stay behind.
  const std::string fixed = text::lossy_utf8(fresh);
  buffer_.replace(checked_, whole, fixed);
  checked_ += fixed.size();
}

void StreamTranslator::scan_events(std::string& out) {
  // Events are cut at offsets into the buffer, and the taken text is erased
  // once per piece: erasing per event would copy the rest of a large piece
  // again for every event in it.
  const std::string_view all(buffer_);
  for (std::size_t from = std::max(start_, scanned_);;) {
    // An event ends at its first empty line. Lines end in "\n" or "\r\n",
    // and a stream may mix the two.
    const std::size_t at = all.find('\n', from);
    if (at == std::string_view::npos) {
      scanned_ = all.size();
      break;
    }
    from = at + 1;
    const std::size_t line = at > start_ && all[at - 1] == '\r' ? at - 1 : at;
    if (line > start_ && all[line - 1] != '\n') continue;
    const std::size_t begin = start_;
    start_ = from;
    take_event(all.substr(begin, line - begin), out);
  }
  if (start_ > 0) {
    buffer_.erase(0, start_);
    checked_ -= start_;
    scanned_ = scanned_ > start_ ? scanned_ - start_ : 0;
    start_ = 0;
  }
}

void StreamTranslator::take_event(std::string_view event, std::string& out) {
  // One data line, the usual event, is read where it stands; several are
  // joined with line feeds first.
  std::string_view first;
  std::string joined;
  int lines = 0;
  while (!event.empty()) {
    const auto end = event.find('\n');
    std::string_view line = event.substr(0, end);
    event = end == std::string_view::npos ? std::string_view() : event.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("data:")) continue;
    line.remove_prefix(5);
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    if (++lines == 1) {
      first = line;
      continue;
    }
    if (lines == 2) joined.assign(first);
    joined += '\n';
    joined.append(line);
  }
  const std::string_view data = lines > 1 ? std::string_view(joined) : first;
  if (data.empty()) return;
  const json value = parse_bounded(data);
  if (value.is_discarded()) return;
  // Mostly a piece completes one event: its text becomes the answer as it is.
  if (out.empty()) {
    out = on_event(value);
  } else {
    out += on_event(value);
  }
}

std::string StreamTranslator::on_event(const json& event) {
  const json& type = member(event, "type");
  if (!type.is_string()) return "";
  const std::string& kind = type.get_ref<const std::string&>();
  const auto index_of = [&] { return count_or_zero(member(event, "index")); };

  if (kind == "content_block_delta") {
    const auto slot = slots_.find(index_of());
    if (slot == slots_.end()) return "";
    json& block = blocks_[slot->second.position];
    const json& delta = member(event, "delta");
    const json& delta_type = member(delta, "type");
    if (is_string(delta_type, "text_delta")) {
      const std::string& piece = string_or_empty(member(delta, "text"));
      append_member(block, "text", piece);
      // The commonest chunk by far, written as text: the same bytes as
      // chunk({"content": piece}) without building its object first.
      std::string out = "data: {\"choices\":[{\"delta\":{\"content\":";
      out += compact(json(piece));
      out += "},\"finish_reason\":null";
      out += tail_;
      return out;
    }
    if (is_string(delta_type, "thinking_delta")) {
      append_member(block, "thinking", string_or_empty(member(delta, "thinking")));
    } else if (is_string(delta_type, "signature_delta")) {
      append_member(block, "signature", string_or_empty(member(delta, "signature")));
    } else if (is_string(delta_type, "input_json_delta")) {
      const std::string& piece = string_or_empty(member(delta, "partial_json"));
      inputs_[slot->second.position].append(piece);
      if (slot->second.tool) {
        // As chunk({"tool_calls": [{"function": {"arguments": piece}, "index": n}]}), written as text.
        std::string out = "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":";
        out += compact(json(piece));
        out += "},\"index\":";
        out += std::to_string(slot->second.tool_index);
        out += "}]},\"finish_reason\":null";
        out += tail_;
        return out;
      }
    }
    return "";
  }
  if (kind == "content_block_start") {
    const std::uint64_t index = index_of();
    json block = member(event, "content_block");
    const std::size_t position = blocks_.size();
    Slot slot{position, is_string(member(block, "type"), "tool_use"), 0};
    std::string out;
    if (slot.tool) {
      slot.tool_index = tool_count_++;
      inputs_[position].clear();
      out = chunk(json{{"tool_calls", json::array({json{{"function", {{"arguments", ""}, {"name", member(block, "name")}}},
                                                        {"id", member(block, "id")},
                                                        {"index", slot.tool_index},
                                                        {"type", "function"}}})}},
                  std::nullopt);
    } else if (is_string(member(block, "type"), "text") && !string_or_empty(member(block, "text")).empty()) {
      out = chunk(json{{"content", member(block, "text")}}, std::nullopt);
    }
    slots_[index] = slot;
    blocks_.push_back(std::move(block));
    return out;
  }
  if (kind == "content_block_stop") {
    const auto slot = slots_.find(index_of());
    if (slot == slots_.end()) return "";
    const auto input = inputs_.find(slot->second.position);
    if (input == inputs_.end()) return "";
    json value = json::object();
    if (!text::trim(input->second).empty()) {
      value = parse_bounded(input->second);
      if (value.is_discarded()) value = json::object();
    }
    inputs_.erase(input);
    json& block = blocks_[slot->second.position];
    // A block that is not an object has no member to hold its input.
    if (block.is_object() || block.is_null()) block["input"] = std::move(value);
    return "";
  }
  if (kind == "message_start") {
    const json& message = member(event, "message");
    if (member(message, "id").is_string()) {
      id_ = member(message, "id").get<std::string>();
      refresh_tail();
    }
    const json& usage = member(message, "usage");
    input_tokens_ = count_or_zero(member(usage, "input_tokens"));
    cache_read_ = count_or_zero(member(usage, "cache_read_input_tokens"));
    cache_creation_ = count_or_zero(member(usage, "cache_creation_input_tokens"));
    cache_creation_1h_ = count_or_zero(member(member(usage, "cache_creation"), "ephemeral_1h_input_tokens"));
    output_tokens_ = count_or_zero(member(usage, "output_tokens"));
    started_ = true;
    return chunk(json{{"content", ""}, {"role", "assistant"}}, std::nullopt);
  }
  if (kind == "message_delta") {
    const json& usage = member(event, "usage");
    as_count(member(usage, "output_tokens"), output_tokens_);
    as_count(member(member(usage, "output_tokens_details"), "thinking_tokens"), thinking_tokens_);
    const json& delta = member(event, "delta");
    const std::string& stop = string_or_empty(member(delta, "stop_reason"));
    if (stop.empty()) return "";
    stop_reason_ = stop;
    const std::string_view finish = finish_reason_for(stop);
    std::string out;
    if (stop == "refusal") out = chunk(json{{"content", refusal_note(member(delta, "stop_details"))}}, std::nullopt);
    out += chunk(json::object(), finish);
    return out;
  }
  if (kind == "message_stop") return final_chunks(true);
  if (kind == "error") {
    // Written even after the closing chunks: an error the provider reports
    // late must still reach the engine and the usage record, not vanish.
    finished_ = true;
    const json& error = member(event, "error");
    const json& message = member(error, "message");
    const std::string text = message.is_string() ? message.get<std::string>() : "Claude reported an error.";
    const json& error_type = member(error, "type");
    error_ = std::string(text::first_chars(text, 300));
    const json body = {{"error", {{"message", text}, {"type", error_type.is_string() ? error_type : json("upstream_error")}}}};
    return "data: " + compact(body) + "\n\ndata: [DONE]\n\n";
  }
  return "";
}

std::string StreamTranslator::finish() {
  std::string out;
  if (!failure_) {
    take_held();
    check_text(true);  // bytes of a character that never came whole
    if (!text::trim(std::string_view(buffer_).substr(start_)).empty()) out += feed("\n\n");
  }
  out += final_chunks(false);
  return out;
}

std::string reply_as_chunks(const json& reply, std::string_view model) {
  // The reply is played through the translator as the events that would
  // have carried it, so both roads give the engine the same chunks.
  StreamTranslator translator{std::string(model)};
  const json& usage = member(reply, "usage");
  std::string out = translator.on_event(json{{"type", "message_start"}, {"message", {{"id", member(reply, "id")}, {"usage", usage}}}});
  const json& content = member(reply, "content");
  if (content.is_array()) {
    std::uint64_t index = 0;
    for (const auto& block : content) {
      out += translator.on_event(json{{"type", "content_block_start"}, {"index", index}, {"content_block", block}});
      if (is_string(member(block, "type"), "tool_use")) {
        out += translator.on_event(json{{"type", "content_block_delta"},
                                        {"index", index},
                                        {"delta", {{"type", "input_json_delta"}, {"partial_json", compact(member(block, "input"))}}}});
      }
      out += translator.on_event(json{{"type", "content_block_stop"}, {"index", index}});
      ++index;
    }
  }
  out += translator.on_event(json{{"type", "message_delta"},
                                  {"delta", {{"stop_reason", member(reply, "stop_reason")}, {"stop_details", member(reply, "stop_details")}}},
                                  {"usage", usage}});
  out += translator.on_event(json{{"type", "message_stop"}});
  return out;
}

}  // namespace quorvane_agent::anthropic
