#include "lean/lsp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane_lean::lsp {
namespace {

using nlohmann::json;
using ::testing::StartsWith;

// What one next_message() call answered, as text: "more", the message's
// compact JSON, or "error: {text}".
std::string outcome(Decoded decoded) {
  if (std::holds_alternative<NeedMore>(decoded)) return "more";
  if (auto* error = std::get_if<FrameError>(&decoded)) return "error: " + error->text();
  return std::get<json>(decoded).dump();
}

std::string decode_once(const std::string& bytes) {
  Decoder decoder;
  decoder.append(bytes);
  return outcome(decoder.next_message());
}

TEST(LspDecoder, reads_one_frame_by_the_header_rules) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one byte", "C", "more"},
      {"three bytes, even a blank line's start", "\r\n\r", "more"},
      {"exact header", "Content-Length: 2\r\n\r\n{}", "{}"},
      {"name in lower case", "content-length: 2\r\n\r\n{}", "{}"},
      {"name in upper case", "CONTENT-LENGTH: 2\r\n\r\n{}", "{}"},
      {"white space around name and value", "  Content-Length \t:  2  \r\n\r\n{}", "{}"},
      {"other fields before it", "Content-Type: x\r\nContent-Length: 2\r\n\r\n{}", "{}"},
      {"a line without colon is skipped", "junk\r\nContent-Length: 2\r\n\r\n{}", "{}"},
      {"leading plus", "Content-Length: +2\r\n\r\n{}", "{}"},
      {"negative", "Content-Length: -2\r\n\r\n{}", "error: LSP header has an invalid Content-Length: -2"},
      {"empty value", "Content-Length:\r\n\r\n{}", "error: LSP header has an invalid Content-Length: "},
      {"text after the digits", "Content-Length: 2 bytes\r\n\r\n{}",
       "error: LSP header has an invalid Content-Length: 2 bytes"},
      {"two plus signs", "Content-Length: ++2\r\n\r\n{}", "error: LSP header has an invalid Content-Length: ++2"},
      {"over machine width", "Content-Length: 99999999999999999999999\r\n\r\n{}",
       "error: LSP header has an invalid Content-Length: 99999999999999999999999"},
      {"only another field", "Content-Type: application/json\r\n\r\n{}", "error: LSP header has no Content-Length"},
      {"first length counts even when invalid", "Content-Length: x\r\nContent-Length: 2\r\n\r\n{}",
       "error: LSP header has an invalid Content-Length: x"},
      {"first length counts when valid", "Content-Length: 2\r\nContent-Length: 9\r\n\r\n{}", "{}"},
      {"exactly 64 MiB waits for the body", "Content-Length: 67108864\r\n\r\n{}", "more"},
      {"one byte over 64 MiB, before any body", "Content-Length: 67108865\r\n\r\n",
       "error: LSP message of 67108865 bytes is over the limit"},
      {"incomplete body", "Content-Length: 5\r\n\r\n[1,", "more"},
      {"non-ASCII body of its byte length", "Content-Length: 6\r\n\r\n\"\xC3\xBC\xC3\xBC\"",
       "\"\xC3\xBC\xC3\xBC\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_once(c.bytes), c.expected) << c.name;
  }
  // An empty body is not JSON; the reader's own words follow.
  EXPECT_THAT(decode_once("Content-Length: 0\r\n\r\n"), StartsWith("error: LSP message is not valid JSON: line 1"));
}

TEST(LspDecoder, a_header_is_refused_after_8192_bytes_without_a_blank_line) {
  Decoder decoder;
  decoder.append(std::string(8192, 'x'));
  EXPECT_EQ(outcome(decoder.next_message()), "more");
  decoder.append("x");
  EXPECT_EQ(outcome(decoder.next_message()), "error: LSP header is longer than 8192 bytes");
  // The error leaves the buffer as it was.
  EXPECT_EQ(decoder.buffered(), 8193u);
}

TEST(LspDecoder, frames_come_out_one_by_one_in_order_and_a_bad_body_is_skipped) {
  Decoder decoder;
  decoder.append("Content-Length: 7\r\n\r\n{\"a\":1}Content-Length: 1\r\n\r\n{Content-Len");
  EXPECT_EQ(outcome(decoder.next_message()), R"({"a":1})");
  EXPECT_THAT(outcome(decoder.next_message()), StartsWith("error: LSP message is not valid JSON: line 1, column"));
  EXPECT_EQ(outcome(decoder.next_message()), "more");
  decoder.append("gth: 3\r\n\r\n[2]");
  EXPECT_EQ(outcome(decoder.next_message()), "[2]");
  EXPECT_EQ(outcome(decoder.next_message()), "more");
  EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(LspDecoder, a_stream_split_at_every_byte_decodes_the_same) {
  std::string stream;
  std::vector<json> sent;
  for (int i = 0; i < 20; ++i) {
    json message = request(static_cast<std::uint64_t>(i), "m", {{"text", std::string(static_cast<std::size_t>(i) * 37, 'q')}});
    sent.push_back(message);
    stream += encode(message);
  }
  Decoder decoder;
  std::vector<json> got;
  for (const char byte : stream) {
    decoder.append(std::string_view(&byte, 1));
    for (;;) {
      auto next = decoder.next_message();
      if (std::holds_alternative<NeedMore>(next)) break;
      ASSERT_TRUE(std::holds_alternative<json>(next)) << outcome(std::move(next));
      got.push_back(std::get<json>(std::move(next)));
    }
  }
  EXPECT_EQ(got, sent);
}

TEST(LspEncode, writes_a_content_length_frame_counted_in_bytes) {
  EXPECT_EQ(encode(json::object()), "Content-Length: 2\r\n\r\n{}");
  // Two characters, four bytes, six with the quotes.
  EXPECT_EQ(encode(json("\xC3\xBC\xC3\xBC")), "Content-Length: 6\r\n\r\n\"\xC3\xBC\xC3\xBC\"");
  // Text that is not UTF-8 is repaired rather than failing the write.
  EXPECT_EQ(encode(json(std::string("a\xFF"))), "Content-Length: 6\r\n\r\n\"a\xEF\xBF\xBD\"");
}

TEST(LspMessages, requests_and_notifications_have_their_members_in_order) {
  EXPECT_EQ(request(1, "initialize", json::object()).dump(),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})");
  EXPECT_EQ(notification("exit", nullptr).dump(), R"({"jsonrpc":"2.0","method":"exit","params":null})");
  EXPECT_EQ(request(2, "m", {{"b", 1}, {"a", 2}}).dump(),
            R"({"id":2,"jsonrpc":"2.0","method":"m","params":{"a":2,"b":1}})");
}

}  // namespace
}  // namespace quorvane_lean::lsp
