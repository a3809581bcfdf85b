#include "lean/lsp.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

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

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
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

// The Content-Length of a header (the bytes before its blank line): the
// first line whose name matches decides.
std::variant<std::size_t, FrameError> header_length(std::string_view header_bytes) {
  const std::string header = text::valid_utf8(header_bytes);
  std::string_view rest = header;
  for (;;) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (equals_ignoring_ascii_case(text::trim(line.substr(0, colon)), "content-length")) {
        const std::string_view value = text::trim(line.substr(colon + 1));
        if (auto length = read_length(value)) return *length;
        return FrameError{FrameError::Kind::InvalidLength, std::string(value), 0};
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return FrameError{FrameError::Kind::MissingLength, {}, 0};
}

}  // namespace

void Decoder::append(std::string_view bytes) {
  // Dead bytes of decoded frames are dropped once they outweigh the live
  // ones, so a long stream costs amortised constant work per byte.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

Decoded Decoder::next_message() {
  const std::string_view held = std::string_view(buffer_).substr(start_);
  if (held.size() <= 3) return NeedMore{};
  const std::size_t blank = held.find("\r\n\r\n");
  if (blank == std::string_view::npos) {
    if (held.size() > MAX_HEADER_BYTES) return FrameError{FrameError::Kind::HeaderTooLong, {}, 0};
    return NeedMore{};
  }
  auto length = header_length(held.substr(0, blank));
  if (auto* error = std::get_if<FrameError>(&length)) return std::move(*error);
  const std::size_t body_length = std::get<std::size_t>(length);
  if (body_length > MAX_BODY_BYTES) return FrameError{FrameError::Kind::TooLong, {}, body_length};
  const std::size_t frame_end = blank + 4 + body_length;
  if (held.size() < frame_end) return NeedMore{};

  auto value = quorvane_base::parse_json(held.substr(blank + 4, body_length));
  start_ += frame_end;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  if (!value.ok()) return FrameError{FrameError::Kind::InvalidJson, value.message(), 0};
  return std::move(*value);
}

}  // namespace quorvane_lean::lsp
