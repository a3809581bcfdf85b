#pragma once
// The wire under a Lean language server: JSON-RPC 2.0 messages, each written
// as one Content-Length frame, and the decoder that cuts the server's output
// back into frames with fixed limits. Knows nothing of LSP methods.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_lean::lsp {

// A header longer than this without its blank line is refused.
inline constexpr std::size_t MAX_HEADER_BYTES = 8192;
// A body longer than this (64 MiB) is refused; exactly this is allowed.
inline constexpr std::uint64_t MAX_BODY_BYTES = 67'108'864;
// Readable bytes that follow every body the decoder hands out, so a reader
// that loads whole blocks ahead of its position (a SIMD JSON reader) can read
// the body where it lies.
inline constexpr std::size_t BODY_PADDING = 64;

// {id, jsonrpc "2.0", method, params}, members in that (ascending) order.
nlohmann::json request(std::uint64_t id, std::string_view method, nlohmann::json params);
// {jsonrpc "2.0", method, params}.
nlohmann::json notification(std::string_view method, nlohmann::json params);
// "Content-Length: {n}\r\n\r\n" and the compact UTF-8 JSON body. Never fails:
// text that is not valid UTF-8 is written with U+FFFD in its place.
std::string encode(const nlohmann::json& message);

// Why a stream of frames cannot be read on; the connection ends with it.
struct FrameError {
  enum class Kind { MissingLength, InvalidLength, ConflictingLength, TooLong, HeaderTooLong, InvalidJson };
  Kind kind = Kind::MissingLength;
  // InvalidLength: a short excerpt of the trimmed value, control characters
  // escaped; InvalidJson: the reader's text.
  std::string detail;
  std::uint64_t length = 0;  // TooLong: the announced length; ConflictingLength: the first
  std::uint64_t other_length = 0;  // ConflictingLength: the one that disagrees with it

  std::string text() const;
};

// The decoder's answers: more bytes needed, one body or message, or the end.
struct NeedMore {};
// A body is a view into the decoder's buffer, valid until the next append or
// prepare, and followed by at least BODY_PADDING readable bytes.
using Framed = std::variant<NeedMore, std::string_view, FrameError>;
using Decoded = std::variant<NeedMore, nlohmann::json, FrameError>;

// One growing buffer of what was read from the server and not yet decoded.
class Decoder {
 public:
  // Appends bytes read from the server.
  void append(std::string_view bytes);
  // Room for `size` more bytes at the end of the buffer, to read into
  // directly; `commit` then keeps the first `count` of them.
  std::span<char> prepare(std::size_t size);
  void commit(std::size_t count);

  // The next whole frame's body, removing the frame; the caller decides how
  // much of it to read. NeedMore and the errors leave the buffer as it is.
  Framed next_body();
  // The same body read whole as JSON. A body that is not JSON is removed with
  // its error.
  Decoded next_message();
  // Bytes held and not yet decoded.
  std::size_t buffered() const { return end_ - start_; }

  // Gives the buffer, with the bodies handed out from it, to the caller in
  // `storage`, and goes on in the buffer `storage` held (of any size), into
  // which the bytes not yet decoded move. The bodies stay valid while
  // `storage` (or a vector it is moved or swapped into) holds them, so
  // another thread can read them while this one reads on.
  void hand_over(std::vector<char>& storage);

 private:
  // Live bytes at [start_, end_), then at least BODY_PADDING bytes that were
  // written once (zeros or old data), so every byte a reader may touch is
  // initialised. A vector, whose elements stay where they are when it is
  // swapped or moved.
  std::vector<char> buffer_ = std::vector<char>(BODY_PADDING, '\0');
  std::size_t start_ = 0;  // decoded frames before this offset are dead bytes
  std::size_t end_ = 0;
};

}  // namespace quorvane_lean::lsp
