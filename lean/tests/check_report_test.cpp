#include "lean/check_report.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane_lean::server {
namespace {

using nlohmann::json;

json diagnostic(json severity, std::string message = "m", int line = 0) {
  json raw = {{"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line + 1}, {"character", 3}}}}},
              {"message", message}};
  if (!severity.is_discarded()) raw["severity"] = severity;
  return raw;
}
const json kMissing = json(json::value_t::discarded);

TEST(ReadDiagnostic, maps_severities_and_drops_what_cannot_be_read) {
  struct Case {
    const char* name;
    json raw;
    std::optional<Severity> severity;  // none: dropped
  };
  json no_range = diagnostic(2);
  no_range.erase("range");
  json text_message = diagnostic(2);
  text_message["message"] = 5;
  json negative_line = diagnostic(2);
  negative_line["range"]["start"]["line"] = -1;
  json huge_line = diagnostic(2);
  huge_line["range"]["end"]["line"] = 4294967296ULL;
  const std::vector<Case> cases = {
      {"1 is error", diagnostic(1), Severity::Error},
      {"2 is warning", diagnostic(2), Severity::Warning},
      {"3 is information", diagnostic(3), Severity::Information},
      {"4 is hint", diagnostic(4), Severity::Hint},
      {"0 is hint", diagnostic(0), Severity::Hint},
      {"9 is hint", diagnostic(9), Severity::Hint},
      {"missing is error", diagnostic(kMissing), Severity::Error},
      {"negative is error", diagnostic(-1), Severity::Error},
      {"fraction is error", diagnostic(2.5), Severity::Error},
      {"text is error", diagnostic("warning"), Severity::Error},
      {"no range", no_range, std::nullopt},
      {"message not text", text_message, std::nullopt},
      {"negative line", negative_line, std::nullopt},
      {"line beyond 32 bits", huge_line, std::nullopt},
      {"not an object", json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_diagnostic(c.raw);
    ASSERT_EQ(read.has_value(), c.severity.has_value()) << c.name;
    if (read) EXPECT_EQ(read->severity, *c.severity) << c.name;
  }
  const auto read = read_diagnostic(diagnostic(1, "boom", 7));
  EXPECT_EQ(read->line, 7u);
  EXPECT_EQ(read->end_line, 8u);
  EXPECT_EQ(read->message, "boom");
}

TEST(Verdict, is_error_over_sorry_over_checked_counting_unreadable_errors) {
  const json sorry = diagnostic(2, "declaration uses 'sorry'");
  json unreadable_error = diagnostic(1, "type mismatch");
  unreadable_error.erase("range");
  json unreadable_sorry = diagnostic(2, "declaration uses 'sorry'");
  unreadable_sorry.erase("range");
  json odd_message_error = diagnostic(1);
  odd_message_error["message"] = json::object({{"text", "x"}});
  struct Case {
    const char* name;
    std::vector<json> raw;
    Verdict expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, Verdict::Checked},
      {"a warning", {diagnostic(2, "unused variable")}, Verdict::Checked},
      {"sorry warning", {sorry}, Verdict::Sorry},
      {"sorry without quotes", {diagnostic(3, "declaration uses sorry")}, Verdict::Sorry},
      {"capital D is not sorry", {diagnostic(2, "Declaration uses 'sorry'")}, Verdict::Checked},
      {"sorry and an error", {sorry, diagnostic(1, "x")}, Verdict::Error},
      {"missing severity", {diagnostic(kMissing)}, Verdict::Error},
      {"error without a range", {unreadable_error}, Verdict::Error},
      {"error with an odd message", {odd_message_error}, Verdict::Error},
      {"sorry without a range", {unreadable_sorry}, Verdict::Sorry},
      {"hint", {diagnostic(4)}, Verdict::Checked},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict_of(c.raw), c.expected) << c.name;
}

TEST(UsesSorry, needs_the_exact_start_and_sorry_anywhere) {
  EXPECT_TRUE(uses_sorry("declaration uses 'sorry'"));
  EXPECT_TRUE(uses_sorry("declaration uses sorry"));
  EXPECT_FALSE(uses_sorry("Declaration uses 'sorry'"));
  EXPECT_FALSE(uses_sorry("declaration uses"));
  EXPECT_FALSE(uses_sorry("sorry"));
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> positions(std::string_view code) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (const auto& probe : probes(code)) found.emplace_back(probe.line, probe.character);
  return found;
}

TEST(Probes, ask_every_line_that_can_hold_a_tactic_at_its_utf16_length) {
  using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::string code;
    P expected;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"one line without a final feed", "simp", {{0, 4}}},
      {"a final line feed starts no line", "simp\n", {{0, 4}}},
      {"blank lines keep their numbers", "a\n\n  \nbb", {{0, 1}, {3, 2}}},
      {"CRLF counts like LF", "ab\r\ncd\r\n", {{0, 2}, {1, 2}}},
      {"a lone CR inside a line counts", "a\rb\n", {{0, 3}}},
      {"comment lines are skipped", "  -- note\ncode -- note\n", {{1, 12}}},
      {"imports are skipped, a bare import is not", "import Mathlib\nimport\nimportant", {{1, 6}, {2, 9}}},
      {"an emoji counts 2", "exact \xF0\x9F\x98\x80", {{0, 8}}},
      {"an accented letter counts 1", "caf\xC3\xA9", {{0, 4}}},
      {"untrimmed length", "  rfl  ", {{0, 7}}},
      {"mathematical letters", "\xE2\x88\x80 x, x = x", {{0, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(positions(c.code), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvane_lean::server
