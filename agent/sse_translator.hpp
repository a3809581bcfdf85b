#pragma once
// Anthropic's event stream translated on the fly into OpenAI-style
// "chat.completion.chunk" events. Fed the upstream's bytes as they come, in
// pieces split anywhere; answers the text to send on. It keeps the reply's
// content blocks (thinking with its signatures, text, tool uses with their
// decoded input) for replay, and the usage counts for the ledger. No input
// or output of its own, no locks: one translator per streamed call.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_agent::anthropic {

class StreamTranslator {
 public:
  // One event (the text between blank lines) may hold at most this much: an
  // upstream that never ends its event would otherwise grow memory while
  // every piece it sends keeps the idle time-out from firing.
  static constexpr std::size_t kMaxEvent = 16 * 1024 * 1024;

  // Chunks carry the configured model and the creation second.
  explicit StreamTranslator(std::string model);
  StreamTranslator(std::string model, std::uint64_t created);

  // Appends the bytes and answers the translation of every event completed
  // by them (possibly ""). A character split between pieces waits whole for
  // its last bytes. After failure() is set, answers "".
  std::string feed(std::string_view bytes) {
    // One ASCII byte other than a line feed completes nothing: set aside
    // here, with a store and no call, for providers whose writes arrive a
    // byte at a time. The next piece or the end takes the held bytes first.
    if (bytes.size() == 1 && held_ < sizeof(held_bytes_)) {
      const char c = bytes.front();
      if (static_cast<unsigned char>(c) < 0x80 && c != '\n') {
        held_bytes_[held_++] = c;
        return {};
      }
    }
    return feed_piece(bytes);
  }
  // The upstream ended: a last event without its blank line is still read,
  // then the closing chunks, unless they were written already.
  std::string finish();

  // One decoded event.
  std::string on_event(const nlohmann::json& event);
  // "data: " + {choices:[{delta, finish_reason, index:0}], created, id, model,
  // object} + "\n\n".
  std::string chunk(const nlohmann::json& delta, std::optional<std::string_view> finish_reason) const;
  // The "stop" finish chunk when no stop reason came, the usage chunk and
  // "data: [DONE]"; "" once the stream was closed.
  std::string final_chunks(bool by_stop);

  // Why the stream cannot go on (an event over kMaxEvent), in the program's words.
  const std::optional<std::string>& failure() const { return failure_; }
  // The first 300 characters of an upstream error event's message.
  const std::optional<std::string>& error() const { return error_; }
  bool started() const { return started_; }
  bool finished() const { return finished_; }
  bool ended_by_stop() const { return ended_by_stop_; }
  const std::string& id() const { return id_; }
  const std::vector<nlohmann::json>& blocks() const { return blocks_; }
  std::vector<nlohmann::json> take_blocks() { return std::move(blocks_); }
  // The usage object of the counts gathered so far.
  nlohmann::json usage() const;

 private:
  struct Slot {
    std::size_t position = 0;  // in blocks_
    bool tool = false;
    std::uint64_t tool_index = 0;
  };

  // feed() for every piece but a lone byte that completes nothing.
  std::string feed_piece(std::string_view bytes);
  // Moves the bytes feed() set aside to the buffer, before anything after them.
  void take_held();
  void check_text(bool at_end);
  void fail_oversized();
  void scan_events(std::string& out);
  void take_event(std::string_view event, std::string& out);
  void refresh_tail();

  std::string model_;
  std::uint64_t created_ = 0;
  std::string id_ = "chatcmpl-quorvane";
  std::string tail_;  // the chunk's text after its finish reason

  // Text not yet taken as events, from start_; valid UTF-8 up to checked_,
  // after which wait the first bytes of a character whose last have not come.
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t checked_ = 0;
  std::size_t scanned_ = 0;  // no line ends before this offset but those already looked at
  // Lone ASCII bytes after buffer_, not yet in it.
  char held_bytes_[64];
  std::size_t held_ = 0;

  std::vector<nlohmann::json> blocks_;
  std::map<std::uint64_t, Slot> slots_;
  std::map<std::size_t, std::string> inputs_;
  std::uint64_t tool_count_ = 0;
  std::uint64_t input_tokens_ = 0, cache_read_ = 0, cache_creation_ = 0, cache_creation_1h_ = 0, output_tokens_ = 0,
                thinking_tokens_ = 0;
  std::optional<std::string> stop_reason_;
  std::optional<std::string> error_;
  std::optional<std::string> failure_;
  bool started_ = false;
  bool finished_ = false;
  bool ended_by_stop_ = false;
};

// A plain Messages reply written as the chunks of a stream (role, content,
// each tool call, finish, usage, [DONE]), with the content and finish that
// message_to_completion gives it. For a provider, or a proxy before it, that
// answers a stream request with one JSON reply.
std::string reply_as_chunks(const nlohmann::json& reply, std::string_view model);

}  // namespace quorvane_agent::anthropic
