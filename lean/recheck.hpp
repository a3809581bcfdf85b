#pragma once
// The kernel re-check: a second opinion on one declaration. The project's
// Lean server finds the module that defines it; `lake env leanexport` exports
// it and `lake env nanoda_bin`, an independent kernel, checks the export as it
// streams in, under a configuration that names the permitted axioms.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "lean/server.hpp"

namespace quorvane_lean::recheck {

// The answer of a re-check that ran both programs.
struct RecheckReport {
  bool ok = false;
  std::string module;                // where the server found the declaration
  std::uint64_t declarations = 0;    // the checker's "Checked N"; 0 when it says none
  std::string checker;
  std::uint64_t export_millis = 0;   // exporter start to checker start
  std::uint64_t check_millis = 0;    // checker start to the end of both
  std::string report;                // the checker's last lines, and the exporter's complaints
};

struct RecheckError {
  enum class Kind {
    not_name,  // first: the text
    unknown,   // first: the declaration, second: the module
    run,       // first: the program, second: the system's text
    server,    // first: the server error's text
  };
  Kind kind;
  std::string first;
  std::string second;

  std::string text() const;
};

using RecheckOutcome = std::variant<RecheckReport, RecheckError>;

inline constexpr std::string_view kChecker = "nanoda_bin (independent kernel), on a leanexport export";

// Whether a text can be named in the check text as it stands: not empty, not
// beginning with "." or "-", only letters, digits, "_", ".", "'", "!", "?"
// and the subscript digits.
bool is_checkable_name(std::string_view text);
// The seven-line Lean text that prints the declaration's module as a string.
std::string check_text(std::string_view module, std::string_view decl);
// The checker's configuration: every axiom outside the permitted four is a
// hard error, so a declaration resting on `sorryAx` or an axiom of its own
// never passes.
std::string checker_config();
// The N of the first "Checked N" in the output, else 0.
std::uint64_t checked_count(std::string_view output);
// The last `count` lines of the output, joined with line feeds.
std::string last_lines(std::string_view output, std::size_t count = 6);

// Re-checks `decl` as known after importing `module`. Blocks until the
// server's check and both programs have ended.
RecheckOutcome recheck(server::Server& server, const std::filesystem::path& lake, std::string_view module,
                       std::string_view decl);

}  // namespace quorvane_lean::recheck
