// The answer writer beside Python's json module on generated values: Python
// reads each text the writer made and writes it again with sorted keys,
// compact separators and non-ASCII kept as it is; the two texts must be
// the same bytes. Byte strings that are not UTF-8 go to Python as hex and
// are decoded there with replacement characters, as the writer does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "app/answer_json.hpp"
#include "base/child_process.hpp"

namespace quorvane_lib {
namespace {

using nlohmann::json;
namespace writer = quorvane_lib::json;

// Generates random values from a fixed seed, writes them with the answer writer and has one Python
// process write them again. Generator supplies JSON values and raw byte strings; the test sends
// one tagged line for each, "J" for JSON text and "B" for hex, and keeps its own text in the same
// order. The two sides are matched by line number, so a value must never put a bare newline into
// its line. The script splits at "\n" alone, because other line separators may stand unescaped in
// the text.
constexpr const char* kPython = R"(
import json, sys
for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    if not line:
        continue
    kind, text = line[0], line[2:]
    value = json.loads(text) if kind == "J" else bytes.fromhex(text).decode("utf-8", "replace")
    sys.stdout.write(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n")
)";

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // The depth bounds the recursion. At 0 only the seven scalar choices can be drawn; above that 7
  // and 8 add arrays and objects, whose members are made with depth - 1.
  json value(int depth) {
    switch (pick(depth > 0 ? 9 : 7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return unsigned_number();
      case 3: return signed_number();
      case 4: case 5: return float_number();
      case 6: return text();
      case 7: {
        json array = json::array();
        for (int i = pick(5); i > 0; --i) array.push_back(value(depth - 1));
        return array;
      }
      default: {
        json object = json::object();
        // Two equal names, such as two empty ones, overwrite each other, so the object may end up
        // with fewer members than were drawn.
        for (int i = pick(5); i > 0; --i) object[text()] = value(depth - 1);
        return object;
      }
    }
  }

  // Bytes leaning towards UTF-8's lead and continuation bytes, so that both
  // well-formed and ill-formed sequences of every length come up.
  std::string bytes() {
    static const unsigned char kLeads[] = {0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xF0, 0xF3, 0xF4, 0xC0, 0xF5, 0xFF};
    std::string out;
    for (int i = pick(12); i > 0; --i) {
      switch (pick(4)) {
        case 0: out += static_cast<char>('a' + pick(26)); break;
        case 1: out += static_cast<char>(kLeads[pick(sizeof kLeads)]); break;
        // Two of the four choices land here, so half of the bytes on average lie in 0x80 to 0xBF.
        default: out += static_cast<char>(0x80 + pick(64)); break;
      }
    }
    return out;
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap round for 0.
  int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }

  json unsigned_number() {
    static const std::uint64_t kEdges[] = {0, 1, 9, 10, 4294967295u, 9007199254740993u,
                                           std::numeric_limits<std::uint64_t>::max()};
    if (pick(3) == 0) return kEdges[pick(std::size(kEdges))];
    // The random shift spreads the values over all magnitudes: a shift of 0 keeps 64 bits, one of
    // 63 leaves 0 or 1. A shift of 64 would be undefined.
    return random_() >> pick(64);
  }

  json signed_number() {
    if (pick(4) == 0) return std::numeric_limits<std::int64_t>::min();
    // The first shift makes the number fit a signed 64-bit integer, and subtracting 1 keeps the
    // result negative: 0 becomes -1, and the largest value, 2^63 - 1, becomes -2^63 without
    // overflow.
    return -static_cast<std::int64_t>((random_() >> 1) >> pick(63)) - 1;
  }

  json float_number() {
    static const double kEdges[] = {0.0, -0.0, 0.1, 1.0, 1e15, 1e16, 9999999999999998.0, 1e-4, 1e-5,
                                    5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 123456.789,
                                    0.30000000000000004, 1e22, 1e21, 100.0};
    switch (pick(4)) {
      case 0: return kEdges[pick(std::size(kEdges))];
      case 1: {  // any finite double, from its bits
        double d;
        // Infinities and NaN are drawn again because JSON has no form for them.
        do {
          const std::uint64_t bits = random_();
          std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        return d;
      }
      // The shift by 11 leaves 53 bits, which a double holds exactly; the scale then runs from
      // 2^-60 to 2^59.
      case 2: return std::ldexp(static_cast<double>(random_() >> 11), pick(120) - 60);
      // Short decimals with up to three places, such as 12345 / 1000.0 = 12.345, between -99.999
      // and 99.999.
      default: return static_cast<double>(static_cast<std::int64_t>(random_() >> pick(64)) % 100000) / 1000.0;
    }
  }

  // Text with controls, escapes, ASCII, two-, three- and four-byte characters.
  std::string text() {
    std::string out;
    for (int i = pick(8); i > 0; --i) {
      char32_t c = 0;
      switch (pick(6)) {
        case 0: c = static_cast<char32_t>(pick(0x20)); break;
        case 1: c = U"\"\\/\x7F"[pick(4)]; break;
        case 2: c = static_cast<char32_t>(0x20 + pick(0x5F)); break;
        case 3: c = static_cast<char32_t>(0x80 + pick(0x780)); break;
        // The range runs from 0x800 to 0xF7FF and so includes the surrogates, which are replaced
        // below.
        case 4: c = static_cast<char32_t>(0x800 + pick(0xF800 - 0x800)); break;
        default: c = static_cast<char32_t>(0x10000 + pick(0x100000)); break;
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = 0x2028;  // no surrogates in text
      append_utf8(out, c);
    }
    return out;
  }

  // Expects a code point up to 0x10FFFF that is not a surrogate. For U+00E9 the two-byte branch
  // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::mt19937_64 random_;
};

// Hex lets ill-formed bytes and newlines travel inside a line that Python first reads as UTF-8.
std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

TEST(AnswerJsonBesidePython, writes_generated_values_as_pythons_json_module_does) {
  auto python = quorvane_base::find_executable("python3");
  if (!python.ok()) GTEST_SKIP() << python.message();

  Generator generate(20240611);
  std::string input;
  std::vector<std::string> ours;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = writer::compact(generate.value(4));
    input += "J " + text + "\n";
    ours.push_back(text);
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string bytes = generate.bytes();
    input += "B " + hex(bytes) + "\n";
    std::string text;
    writer::write_string(text, bytes);
    ours.push_back(text);
  }

  quorvane_base::ProcessSpec spec;
  spec.program = *python;
  spec.args = {"-c", kPython};
  // The developer's Python may be a shim that needs its own variables.
  spec.environment = quorvane_base::process_environment();
  // Python writes non-ASCII characters unescaped, so its output encoding must not depend on the
  // locale.
  spec.environment["PYTHONIOENCODING"] = "utf-8";
  auto run = quorvane_base::run(spec, input, std::chrono::seconds(60));
  ASSERT_TRUE(run.ok()) << run.message();
  ASSERT_TRUE(run->status.success()) << run->stderr_tail;

  std::istringstream lines(run->stdout_bytes);
  std::string theirs;
  std::size_t index = 0, differing = 0;
  while (std::getline(lines, theirs)) {
    // Stops before an extra line from Python would index past the end of ours.
    ASSERT_LT(index, ours.size());
    // The count goes up for each differing line, but only the first five are printed.
    if (theirs != ours[index] && ++differing <= 5) {
      ADD_FAILURE() << "value " << index << "\n ours:   " << ours[index] << "\n python: " << theirs;
    }
    ++index;
  }
  // Catches output that ended early, which the loop alone would accept.
  EXPECT_EQ(index, ours.size());
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace quorvane_lib
