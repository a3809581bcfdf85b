#pragma once
// The wire under a Lean language server: JSON-RPC 2.0 messages, each written
// as one Content-Length frame, and the decoder that cuts the server's output
// back into messages with fixed limits. Knows nothing of LSP methods.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quorvane_lean::lsp {

// A header longer than this without its blank line is refused.
inline constexpr std::size_t MAX_HEADER_BYTES = 8192;
// A body longer than this (64 MiB) is refused; exactly this is allowed.
inline constexpr std::uint64_t MAX_BODY_BYTES = 67'108'864;

// {id, jsonrpc "2.0", method, params}, members in that (ascending) order.
nlohmann::json request(std::uint64_t id, std::string_view method, nlohmann::json params);
// {jsonrpc "2.0", method, params}.
nlohmann::json notification(std::string_view method, nlohmann::json params);
// "Content-Length: {n}\r\n\r\n" and the compact UTF-8 JSON body. Never fails:
// text that is not valid UTF-8 is written with U+FFFD in its place.
std::string encode(const nlohmann::json& message);

// Why a stream of frames cannot be read on; the connection ends with it.
struct FrameError {
  enum class Kind { MissingLength, InvalidLength, TooLong, HeaderTooLong, InvalidJson };
  Kind kind = Kind::MissingLength;
  std::string detail;         // InvalidLength: the trimmed value; InvalidJson: the reader's text
  std::uint64_t length = 0;   // TooLong: the announced length

  std::string text() const;
};

// The decoder's answer: more bytes needed, one message, or the end.
struct NeedMore {};
using Decoded = std::variant<NeedMore, nlohmann::json, FrameError>;

// One growing buffer of what was read from the server and not yet decoded.
class Decoder {
 public:
  // Appends bytes read from the server.
  void append(std::string_view bytes);
  // The next whole message, removing its frame; NeedMore leaves the buffer
  // as it is. A frame whose body is not JSON is removed with its error; the
  // other errors leave the buffer untouched.
  Decoded next_message();
  // Bytes held and not yet decoded.
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // decoded frames before this offset are dead bytes
};

}  // namespace quorvane_lean::lsp
