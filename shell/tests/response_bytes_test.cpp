/*
 * Checks that a string turned into GBytes reads back whole through a GIO stream, and that a large
 * one keeps its memory instead of being copied.
 */
#include <gio/gio.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/response_bytes.hpp"

namespace {

// Reads a stream to its end the way WebKit reads a scheme answer: in 8 KB
// pieces.
std::string read_in_pieces(GInputStream* stream) {
  std::string out;
  char piece[8192];
  for (;;) {
    gssize n = g_input_stream_read(stream, piece, sizeof piece, nullptr, nullptr);
    // Zero is the end and a negative count an error; both stop the loop, so a failed read shows up
    // as text cut short.
    if (n <= 0) break;
    out.append(piece, static_cast<std::size_t>(n));
  }
  return out;
}

std::string every_byte(std::size_t size) {
  std::string text(size, '\0');
  // 131 is odd, so each run of 256 bytes holds every value once, NUL included, and a lost or
  // shifted piece shows.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 % 256);
  return text;
}

TEST(ResponseBytes, a_body_reaches_the_stream_whole_and_a_large_one_is_not_copied) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"empty", ""},
      {"shorter than a string's own storage", "<p>"},
      {"a byte past one read", every_byte(8193)},
      {"a typesetter's file, NULs included", every_byte(3 * 1024 * 1024 + 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.body;
    // A short string may keep its text inside the object, where a move changes the address, so
    // only long ones are compared by pointer.
    const char* heap = body.size() > 64 ? body.data() : nullptr;
    GBytes* bytes = quorvane_shell::take_bytes(std::move(body));
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    EXPECT_EQ(size, c.body.size());
    if (heap) {
      EXPECT_EQ(data, heap) << "the body was copied";
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds the bytes alone from here, as in the scheme's answer.
    g_bytes_unref(bytes);
    EXPECT_EQ(read_in_pieces(stream), c.body);
    g_object_unref(stream);
  }
}

}  // namespace
