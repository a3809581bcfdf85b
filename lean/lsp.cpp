#include "lean/lsp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "base/json.hpp"
#include "lean/text.hpp"

namespace quorvane_lean::lsp {

using nlohmann::json;

json request(std::uint64_t id, std::string_view method, json params) {
  json message = json::object();
  message["id"] = id;
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = std::move(params);
  return message;
}

json notification(std::string_view method, json params) {
  json message = json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = std::move(params);
  return message;
}

std::string encode(const json& message) {
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  frame += body;
  return frame;
}

std::string FrameError::text() const {
  switch (kind) {
    case Kind::MissingLength:
      return "LSP header has no Content-Length";
    case Kind::InvalidLength:
      return fmt::format("LSP header has an invalid Content-Length: {}", detail);
    case Kind::ConflictingLength:
      return fmt::format("LSP header has two different Content-Length values: {} and {}", length, other_length);
    case Kind::TooLong:
      return fmt::format("LSP message of {} bytes is over the limit", length);
    case Kind::HeaderTooLong:
      return fmt::format("LSP header is longer than {} bytes", MAX_HEADER_BYTES);
    case Kind::InvalidJson:
      return fmt::format("LSP message is not valid JSON: {}", detail);
  }
  return "LSP header has no Content-Length";
}

namespace {

// At most this many characters of a header value are quoted in an error.
constexpr std::size_t kExcerptChars = 40;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A header value as an error may quote it: its first characters of valid
// UTF-8, with control characters written as escapes, so a hostile server can
// neither flood the message nor put line breaks or NUL bytes in it.
std::string excerpt(std::string_view value) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // Continuation bytes belong to the character before them.
    if ((byte & 0xC0) != 0x80 && characters++ == kExcerptChars) {
      out += "…";
      break;
    }
    switch (byte) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  return out;
}

// Without white space at either end: the ASCII white space (tab, line feed,
// vertical tab, form feed, carriage return, space) for ASCII text, which
// every server writes, else Unicode's.
std::string_view trimmed(std::string_view text) {
  if (!is_ascii(text)) return text::trim(text);
  auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

// An unsigned decimal of machine width: one optional "+", then digits only.
std::optional<std::size_t> read_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

// The Content-Length of a header (the bytes before its blank line). Every
// line whose name matches is read: the first invalid value is refused, and so
// are two values that disagree (a frame whose length is in doubt cannot be
// cut safely); the same value twice is accepted.
std::variant<std::size_t, FrameError> header_length(std::string_view header_bytes) {
  // Servers write ASCII headers; anything else is repaired first, so an
  // excerpt quoted in an error is valid UTF-8.
  std::string repaired;
  std::string_view rest = header_bytes;
  if (!is_ascii(header_bytes)) {
    repaired = text::valid_utf8(header_bytes);
    rest = repaired;
  }
  std::optional<std::size_t> found;
  for (;;) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (equals_ignoring_ascii_case(trimmed(line.substr(0, colon)), "content-length")) {
        const std::string_view value = trimmed(line.substr(colon + 1));
        const auto length = read_length(value);
        if (!length) return FrameError{FrameError::Kind::InvalidLength, excerpt(value), 0, 0};
        if (found && *found != *length) {
          return FrameError{FrameError::Kind::ConflictingLength, {}, *found, *length};
        }
        found = length;
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  if (!found) return FrameError{FrameError::Kind::MissingLength, {}, 0, 0};
  return *found;
}

// Whether a header not yet ended by a blank line can still end within the
// limit: only if the blank line could begin at or before it, that is, if the
// held bytes from such a place on are the start of "\r\n\r\n".
bool header_may_still_end(std::string_view held) {
  if (held.size() <= MAX_HEADER_BYTES) return true;
  constexpr std::string_view blank = "\r\n\r\n";
  for (std::size_t at = held.size() - std::min<std::size_t>(held.size(), 3); at <= MAX_HEADER_BYTES; ++at) {
    if (blank.starts_with(held.substr(at))) return true;
  }
  return false;
}

}  // namespace

std::span<char> Decoder::prepare(std::size_t size) {
  // Dead bytes of decoded frames are dropped once they outweigh the live
  // ones, so a long stream costs amortised constant work per byte.
  if (start_ > 0 && start_ >= end_ - start_) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // The buffer grows geometrically; new bytes are zeros, so the padding is
  // always initialised.
  if (buffer_.size() < end_ + size + BODY_PADDING) buffer_.resize(end_ + size + BODY_PADDING);
  return {buffer_.data() + end_, size};
}

void Decoder::hand_over(std::vector<char>& storage) {
  std::swap(buffer_, storage);
  const std::size_t live = end_ - start_;
  if (buffer_.size() < live + BODY_PADDING) buffer_.resize(live + BODY_PADDING);
  if (live > 0) std::memcpy(buffer_.data(), storage.data() + start_, live);
  start_ = 0;
  end_ = live;
}

void Decoder::commit(std::size_t count) { end_ += std::min(count, buffer_.size() - BODY_PADDING - end_); }

void Decoder::append(std::string_view bytes) {
  const std::span<char> room = prepare(bytes.size());
  if (!bytes.empty()) std::memcpy(room.data(), bytes.data(), bytes.size());
  commit(bytes.size());
}

Framed Decoder::next_body() {
  const std::string_view held(buffer_.data() + start_, end_ - start_);
  if (held.size() <= 3) return NeedMore{};
  const std::size_t blank = held.find("\r\n\r\n");
  // The limit holds however the header arrives: whole in one read, or in
  // pieces that each leave it unfinished.
  if (blank == std::string_view::npos) {
    if (!header_may_still_end(held)) return FrameError{FrameError::Kind::HeaderTooLong, {}, 0, 0};
    return NeedMore{};
  }
  if (blank > MAX_HEADER_BYTES) return FrameError{FrameError::Kind::HeaderTooLong, {}, 0, 0};
  auto length = header_length(held.substr(0, blank));
  if (auto* error = std::get_if<FrameError>(&length)) return std::move(*error);
  const std::size_t body_length = std::get<std::size_t>(length);
  if (body_length > MAX_BODY_BYTES) return FrameError{FrameError::Kind::TooLong, {}, body_length, 0};
  const std::size_t frame_end = blank + 4 + body_length;
  if (held.size() < frame_end) return NeedMore{};

  // The bytes stay where they are until the next append or prepare, so the
  // view outlives the frame's removal.
  const std::string_view body = held.substr(blank + 4, body_length);
  start_ += frame_end;
  if (start_ == end_) start_ = end_ = 0;
  return body;
}

Decoded Decoder::next_message() {
  Framed next = next_body();
  if (std::holds_alternative<NeedMore>(next)) return NeedMore{};
  if (auto* error = std::get_if<FrameError>(&next)) return std::move(*error);
  auto value = quorvane_base::parse_json(std::get<std::string_view>(next));
  if (!value.ok()) return FrameError{FrameError::Kind::InvalidJson, value.message(), 0, 0};
  return std::move(*value);
}

}  // namespace quorvane_lean::lsp
