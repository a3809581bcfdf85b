#pragma once
// Proof steps: one run of the reader tool on a Lean text, through the
// project's `lake env` so that the tool sees the project's Lean search path.
// Only one reader-tool run happens at a time in the whole process.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "lean/steps_record.hpp"

namespace quorvane_lean::steps {

// Lets one reader-tool run go at a time: proof steps, untrusted runs, index
// builds and the plug-ins' Lean library builds wait for one another. Guards
// no data.
extern std::mutex ONE_AT_A_TIME;

// The failure of a reader-tool run.
struct StepsError {
  enum class Kind {
    not_built,          // the tool's path
    could_not_run,      // the system's error text
    failed,             // the tail of standard error, or "stopped after {} s"
    unexpected_output,  // the record reader's error text
  };
  Kind kind;
  std::string detail;

  std::string text() const;
};

using StepsOutcome = std::variant<Steps, StepsError>;

// How long one run may take before its process group is killed; the lock is
// let go then, so a text that never ends keeps no later run waiting forever.
inline constexpr std::chrono::milliseconds kRunLimit = std::chrono::seconds(600);

// Runs `lake env {reader} {file}` in `workspace` on `code` written to
// "quorvane-steps-{pid}-{n}.lean" in the process's private scratch folder,
// and reads the tool's output. Blocks for the whole run.
StepsOutcome steps(const std::filesystem::path& workspace, const std::filesystem::path& lake,
                   const std::filesystem::path& reader, std::string_view code,
                   std::chrono::milliseconds limit = kRunLimit);

// The last `count` lines of standard error (decoded with U+FFFD for bad
// bytes), last line first, joined with " | ".
std::string error_tail(std::string_view stderr_bytes, std::size_t count = 5);

// Whole milliseconds of a duration, rounded down.
std::uint64_t whole_millis(std::chrono::steady_clock::duration elapsed);

// The system's reason in a child-start failure ("No such file or
// directory"), without the "Could not start {program}: " around it.
std::string start_failure_reason(const std::string& message);

}  // namespace quorvane_lean::steps
