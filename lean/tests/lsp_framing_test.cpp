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
      {"an invalid length is refused before a valid one", "Content-Length: x\r\nContent-Length: 2\r\n\r\n{}",
       "error: LSP header has an invalid Content-Length: x"},
      {"an invalid length is refused after a valid one", "Content-Length: 2\r\nContent-Length: x\r\n\r\n{}",
       "error: LSP header has an invalid Content-Length: x"},
      {"two lengths that disagree", "Content-Length: 2\r\nContent-Length: 9\r\n\r\n{}",
       "error: LSP header has two different Content-Length values: 2 and 9"},
      {"two lengths that disagree, one of them far on", "Content-Length: 2\r\nX: y\r\ncontent-length: 3\r\n\r\n{} ",
       "error: LSP header has two different Content-Length values: 2 and 3"},
      {"the same length twice, however written", "Content-Length: 2\r\nContent-Length: +02\r\n\r\n{}", "{}"},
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

// Every outcome of a stream, in order, up to the first error or the point
// where more bytes are needed, when it arrives in pieces of `piece` bytes.
std::vector<std::string> outcomes(const std::string& stream, std::size_t piece) {
  Decoder decoder;
  std::vector<std::string> seen;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    decoder.append(std::string_view(stream).substr(at, piece));
    for (;;) {
      std::string next = outcome(decoder.next_message());
      if (next == "more") break;
      // The JSON reader's own words after the position are nlohmann's.
      if (const std::size_t own = next.find(": syntax error"); own != std::string::npos) next.resize(own);
      seen.push_back(next);
      if (next.starts_with("error: ") && !next.starts_with("error: LSP message is not valid JSON")) return seen;
    }
  }
  seen.push_back("more");
  return seen;
}

// Hostile and odd streams give the same answers whole, in pieces and byte by
// byte (the sanitizers watch every one), and an error quotes only a short,
// escaped excerpt of what the server wrote.
TEST(LspDecoder, hostile_streams_give_the_same_answers_however_they_are_split) {
  using namespace std::string_literals;
  const std::string header_of_8192 = "Content-Length: 2\r\n" + std::string(8192 - 19, 'h');
  struct Case {
    std::string name;
    std::string stream;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a header of exactly 8192 bytes", header_of_8192 + "\r\n\r\n{}", {"{}", "more"}},
      {"a header one byte over, ended by its blank line", header_of_8192 + "h\r\n\r\n{}",
       {"error: LSP header is longer than 8192 bytes"}},
      {"a header far over the limit, ended by its blank line", "X: " + std::string(70000, 'y') + "\r\nContent-Length: 2\r\n\r\n{}",
       {"error: LSP header is longer than 8192 bytes"}},
      {"a header that never ends", std::string(20000, 'z'), {"error: LSP header is longer than 8192 bytes"}},
      {"lengths that disagree after a good frame", "Content-Length: 2\r\n\r\n{}Content-Length: 1\r\nContent-Length: 2\r\n\r\n[]",
       {"{}", "error: LSP header has two different Content-Length values: 1 and 2"}},
      {"a value with a line feed and a NUL byte", "Content-Length: 1\n2\0x\r\n\r\n{}"s,
       {"error: LSP header has an invalid Content-Length: 1\\n2\\u0000x"}},
      {"a value with a carriage return, a tab and DEL", "Content-Length: 1\r2\t\x7F\r\n\r\n{}",
       {"error: LSP header has an invalid Content-Length: 1\\r2\\t\\u007F"}},
      {"a long value is cut", "Content-Length: " + std::string(5000, '9') + "x\r\n\r\n{}",
       {"error: LSP header has an invalid Content-Length: " + std::string(40, '9') + "…"}},
      {"a value that is not UTF-8", "Content-Length: 2\xFF\xC3\r\n\r\n{}",
       {"error: LSP header has an invalid Content-Length: 2\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"an empty header", "\r\n\r\n{}", {"error: LSP header has no Content-Length"}},
      {"a length of 2^64", "Content-Length: 18446744073709551616\r\n\r\n",
       {"error: LSP header has an invalid Content-Length: 18446744073709551616"}},
      {"a body that is not JSON, then a good one", "Content-Length: 3\r\n\r\n{\"aContent-Length: 2\r\n\r\n[]",
       {"error: LSP message is not valid JSON: line 1, column 4", "[]", "more"}},
      {"a body with a NUL byte after its value", "Content-Length: 4\r\n\r\n[1]\0"s,
       {"error: LSP message is not valid JSON: line 1, column 4: a NUL byte cannot occur in JSON text", "more"}},
      {"a body nested too deep", "Content-Length: 600\r\n\r\n" + std::string(600, '['),
       {"error: LSP message is not valid JSON: line 1, column 513: nesting is deeper than 512 levels", "more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {c.stream.size(), std::size_t{4096}, std::size_t{7}, std::size_t{1}}) {
      EXPECT_EQ(outcomes(c.stream, piece), c.expected) << "in pieces of " << piece;
    }
  }
}

TEST(LspDecoder, hands_out_bodies_as_text_and_reads_straight_into_its_buffer) {
  Decoder decoder;
  const std::string stream = encode(request(1, "a", nullptr)) + encode(notification("b", {{"k", "\xC3\xBC"}}));
  // Read as a pipe would be read: into the decoder's own room.
  auto room = decoder.prepare(stream.size() + 100);
  std::copy(stream.begin(), stream.end(), room.begin());
  decoder.commit(stream.size());
  Framed first = decoder.next_body();
  Framed second = decoder.next_body();
  ASSERT_TRUE(std::holds_alternative<std::string_view>(first));
  ASSERT_TRUE(std::holds_alternative<std::string_view>(second));
  // Both views stay whole until the buffer is next changed.
  EXPECT_EQ(std::get<std::string_view>(first), R"({"id":1,"jsonrpc":"2.0","method":"a","params":null})");
  EXPECT_EQ(std::get<std::string_view>(second), "{\"jsonrpc\":\"2.0\",\"method\":\"b\",\"params\":{\"k\":\"\xC3\xBC\"}}");
  EXPECT_TRUE(std::holds_alternative<NeedMore>(decoder.next_body()));
  EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(LspDecoder, bodies_handed_over_with_their_buffer_stay_whole_while_it_reads_on) {
  // As the server's reader: read a piece, cut what is whole, hand the buffer
  // to the router, and read on into the buffer it gives back, of any size.
  std::string stream;
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < 30; ++i) {
    const std::string frame = encode(request(i, "m", {{"text", std::string(i * 211, 'q')}}));
    sent.push_back(frame.substr(frame.find("\r\n\r\n") + 4));
    stream += frame;
  }
  for (const std::size_t piece : {1u, 7u, 1000u, 4096u, 65536u}) {
    Decoder decoder;
    std::vector<std::vector<char>> handed;  // kept alive, as the queue keeps them
    std::vector<std::string_view> bodies;
    std::vector<char> next_storage;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      decoder.append(std::string_view(stream).substr(at, piece));
      const std::size_t before = bodies.size();
      for (Framed next; std::holds_alternative<std::string_view>(next = decoder.next_body());) {
        bodies.push_back(std::get<std::string_view>(next));
      }
      if (bodies.size() == before) continue;
      decoder.hand_over(next_storage);
      handed.push_back(std::move(next_storage));
      const std::vector<char>& buffer = handed.back();
      for (std::size_t i = before; i < bodies.size(); ++i) {
        // Each lies in the buffer handed over, with the padding after it.
        EXPECT_GE(bodies[i].data(), buffer.data());
        EXPECT_LE(bodies[i].data() + bodies[i].size() + BODY_PADDING, buffer.data() + buffer.size());
      }
      // Given back empty, small or large.
      next_storage = std::vector<char>(handed.size() % 3 == 0 ? 0 : handed.size() % 3 == 1 ? 10 : 100000, 'x');
    }
    ASSERT_EQ(bodies.size(), sent.size()) << piece;
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(bodies[i], sent[i]) << piece << " " << i;
    EXPECT_EQ(decoder.buffered(), 0u);
  }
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
