/*
 * Runs an external reader program on a Lean text through `lake env` and turns its standard output
 * into a Steps record or a StepsError. steps() looks for the tool, takes the process-wide lock,
 * writes the text to a numbered scratch file, runs the child under a time limit and an output
 * bound, deletes the file, and only then judges the result. The helpers shape what the caller
 * sees: error_tail() and start_failure_reason() supply an error's detail, text() words it, and
 * whole_millis() gives the time.
 */
#include "lean/steps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.hpp"
#include "base/duration_text.hpp"
#include "base/errno_text.hpp"
#include "lean/scratch.hpp"
#include "lean/text.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::steps {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::mutex ONE_AT_A_TIME;

namespace {
// Numbers this process's runs, from 0; a run stopped by the tool check takes none.
std::atomic<std::uint64_t> run_counter{0};
// The tool's whole output is held; beyond this it is not a document we take.
constexpr std::size_t kOutputBound = std::size_t{256} << 20;
}  // namespace

std::string StepsError::text() const {
  switch (kind) {
    case Kind::not_built: return fmt::format("the steps tool is not built: run `lake build` in lean/Quorvane ({})", detail);
    case Kind::could_not_run: return fmt::format("could not run the steps tool: {}", detail);
    case Kind::failed: return fmt::format("the steps tool failed: {}", detail);
    case Kind::unexpected_output: return fmt::format("the steps tool's output is not what was expected: {}", detail);
  }
  // Reached only if `kind` holds a value outside the enumeration, since each named kind has
  // returned above.
  return detail;
}

// Splits the whole text first, then walks back from the end: "a\nb\nc" with a count of 2 gives "c
// | b". The collected views point into `text`, so it has to outlive them.
std::string error_tail(std::string_view stderr_bytes, std::size_t count) {
  const std::string text = quorvane_lean::text::valid_utf8(stderr_bytes);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  // A closing newline adds no empty last line, but an empty line in the middle is kept and uses up
  // one of `count`.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string joined;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    if (i > 0) joined += " | ";
    joined += lines[lines.size() - 1 - i];
  }
  return joined;
}

std::uint64_t whole_millis(Clock::duration elapsed) {
  // A negative count cast to the unsigned result would become a huge number.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::string start_failure_reason(const std::string& message) {
  std::string reason = message;
  if (reason.starts_with("Could not start ")) {
    if (const auto colon = reason.find(": "); colon != std::string::npos) reason.erase(0, colon + 2);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
  }
  return reason;
}

StepsOutcome steps(const fs::path& workspace, const fs::path& lake, const fs::path& reader, std::string_view code,
                   std::chrono::milliseconds limit) {
  // The tool check comes before the lock, so a missing tool is told at once.
  struct stat info {};
  // Any failure of stat, not just a missing file, is told as not_built.
  if (::stat(reader.c_str(), &info) != 0) return StepsError{StepsError::Kind::not_built, reader.string()};

  std::lock_guard one(ONE_AT_A_TIME);
  // Taken after the lock, so time spent waiting for another run is not in `millis`.
  const auto start = Clock::now();
  const std::uint64_t number = run_counter.fetch_add(1);

  auto folder = scratch::acquire();
  if (!folder) return StepsError{StepsError::Kind::could_not_run, folder.message()};
  auto file = (*folder)->write(fmt::format("quorvane-steps-{}-{}.lean", ::getpid(), number), code);
  if (!file) return StepsError{StepsError::Kind::could_not_run, file.message()};

  quorvane_base::ProcessSpec spec;
  spec.program = lake;
  spec.args = {"env", reader.string(), file->string()};
  spec.working_dir = workspace;
  spec.environment = quorvane_base::process_environment();
  spec.environment["PATH"] = toolchain::search_path();
  quorvane_base::RunLimits bounds;
  bounds.stdout_max_bytes = kOutputBound;
  const auto deadline = Clock::now() + limit;
  // run() kills the whole process group when the limit passes and reaps it
  // on every path.
  auto ran = quorvane_base::run(spec, {}, limit, bounds);
  std::error_code ignored;
  // Removed before the result is looked at, so that none of the returns below leaves the text
  // behind.
  fs::remove(*file, ignored);

  if (!ran) {
    // A late error counts as the time limit, unless the child never started.
    if (Clock::now() >= deadline && !ran.message().starts_with("Could not start ")) {
      return StepsError{StepsError::Kind::failed,
                        fmt::format("stopped after {} s", quorvane_base::seconds_text(limit))};
    }
    return StepsError{StepsError::Kind::could_not_run, start_failure_reason(ran.message())};
  }
  if (!ran->status.success()) return StepsError{StepsError::Kind::failed, error_tail(ran->stderr_tail)};
  if (ran->stdout_truncated) {
    return StepsError{StepsError::Kind::unexpected_output,
                      fmt::format("more than {} MiB of output", kOutputBound >> 20)};
  }
  auto read = read_steps(ran->stdout_bytes);
  if (!read) return StepsError{StepsError::Kind::unexpected_output, read.message()};
  // Overwrites whatever the document itself gave for `millis`.
  read->millis = whole_millis(Clock::now() - start);
  return std::move(*read);
}

}  // namespace quorvane_lean::steps
