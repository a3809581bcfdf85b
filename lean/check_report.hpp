#pragma once
// What checking a Lean text answers: a verdict, the diagnostics Lean
// published, the goals after each line that can hold a tactic, the toolchain
// and the time taken; and the rules that turn Lean's raw diagnostics and a
// text's lines into them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_lean::server {

enum class Verdict : std::uint8_t { Checked = 0, Sorry = 1, Error = 2 };
enum class Severity : std::uint8_t { Error = 0, Warning = 1, Information = 2, Hint = 3 };

// "checked", "sorry", "error".
std::string_view verdict_text(Verdict verdict);
// "error", "warning", "information", "hint".
std::string_view severity_text(Severity severity);

struct Diagnostic {
  std::uint32_t line = 0;      // 0-based start line of the range
  std::uint32_t end_line = 0;  // 0-based end line
  Severity severity = Severity::Error;
  std::string message;
};

struct LineGoals {
  std::uint32_t line = 0;
  std::vector<std::string> goals;  // as Lean prints them; may be empty
};

struct CheckReport {
  Verdict verdict = Verdict::Checked;
  std::vector<Diagnostic> diagnostics;  // in the server's order
  std::vector<LineGoals> steps;         // in line order
  std::string toolchain;
  std::uint64_t millis = 0;
};

// True when the message starts with "declaration uses" and holds "sorry".
bool uses_sorry(std::string_view message);

// The severity of a raw diagnostic: 1 error, 2 warning, 3 information, any
// other non-negative integer hint; missing or not a non-negative integer
// counts as an error.
Severity raw_severity(const nlohmann::json& raw);

// A raw diagnostic as the server published it, or none when its range's
// lines or its message cannot be read.
std::optional<Diagnostic> read_diagnostic(const nlohmann::json& raw);

// The verdict over everything published: "error" when any raw diagnostic is
// an error, even one that could not be read; else "sorry" when a readable
// one reports a use of sorry; else "checked".
Verdict verdict_of(const std::vector<nlohmann::json>& raw);

// A line to ask the goals of: its number and its length in UTF-16 code units.
struct Probe {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// The lines of `code` that can hold a tactic: split at line feeds (a carriage
// return before one is not part of the line; a final line feed starts no
// line), skipping lines that are blank once trimmed or start with "--" or
// "import ".
std::vector<Probe> probes(std::string_view code);

}  // namespace quorvane_lean::server
