#pragma once
// A Lean set-up, run on the set-up thread: the toolchain downloaded and
// unpacked (through the toolchain fetcher the program supplies), the pack's
// Lake project copied, Mathlib's prebuilt files fetched with
// `lake exe cache get`, and the reader copied and built with `lake build`.
// Progress is thinned to about ten reports a second per step; a cancel stops
// any Lake child's whole process group.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/child_process.hpp"
#include "base/environment.hpp"
#include "lean/install.hpp"
#include "lean/install_plan.hpp"

namespace quorvane_lean::install {

// The counts of a report: all three, or none.
struct Counts {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  Unit unit = Unit::Files;
  bool operator==(const Counts&) const = default;
};

// One progress report.
struct SetupProgress {
  Step step = Step::Download;
  std::string says;
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  Unit unit = Unit::Files;
  std::vector<Step> left;  // this run's steps after `step`
  bool operator==(const SetupProgress&) const = default;
};

// Where everything is after a successful run, and what each step took.
struct SetupDone {
  std::filesystem::path toolchain;
  std::filesystem::path workspace;
  std::filesystem::path reader;
  std::vector<std::pair<Step, double>> took;  // seconds, in the order the steps ran
};

// The step that failed and why; `cancelled` exactly for a cancel.
struct SetupFailure {
  Step step = Step::Download;
  std::string message;
  bool cancelled = false;
};

using SetupResult = std::variant<SetupDone, SetupFailure>;
using ProgressCallback = std::function<void(const SetupProgress&)>;
using Now = std::function<std::chrono::steady_clock::time_point()>;

// The run's progress state: hands reports over at most once per `every` per
// step (step starts, ends and changes always pass) and never repeats one.
class Reporter {
 public:
  Reporter(std::vector<Step> steps, ProgressCallback callback, Now now = std::chrono::steady_clock::now,
           std::chrono::milliseconds every = std::chrono::milliseconds(100));
  // No counts: those of the pending report of the same step, else 0 files.
  void report(Step step, std::string says, std::optional<Counts> counts, bool forced);
  // Hands the pending report over when `every` has passed since the last one.
  void tick();
  // The pending report's counts when it belongs to `step`.
  std::optional<Counts> counts_of(Step step) const;

 private:
  void hand_over();

  std::vector<Step> steps_;
  ProgressCallback callback_;
  Now now_;
  std::chrono::milliseconds every_;
  std::optional<SetupProgress> pending_;
  std::optional<SetupProgress> last_;
  std::optional<std::chrono::steady_clock::time_point> handed_at_;
};

// A Lake command: `lake` in `folder`, with this program's environment, PATH
// set to `path`, and the variables that would point Lake at another Lean
// (LEAN_PATH, LEAN_SRC_PATH, LEAN_SYSROOT, LAKE, LAKE_HOME, ELAN_TOOLCHAIN,
// TERM) removed. The arguments are the caller's to add.
quorvane_base::ProcessSpec lake_cmd(const std::filesystem::path& lake, const std::string& path,
                                    const std::filesystem::path& folder,
                                    const quorvane_base::Environment& environment = quorvane_base::process_environment());

// How long the runner waits; tests shorten them.
struct RunTimes {
  std::chrono::milliseconds slice{100};       // a tick when no line came
  std::chrono::milliseconds term_grace{3000};  // SIGTERM to SIGKILL on cancel
  // After the child has ended (or been killed), how long its output may stay
  // open: a helper that left its process group can hold the pipes for ever.
  std::chrono::milliseconds drain{2000};
};

// A line of output, or none for a tick.
using LineCallback = std::function<void(const std::optional<std::string>& line)>;

// Runs a child in a process group of its own, its standard output and error
// read by two threads into one channel of lines. The callback gets each line,
// or a tick every `slice` without one. A cancel ends the group (SIGTERM,
// `term_grace`, SIGKILL) and answers Cancelled; a child that ends badly
// answers Process with its last 12 lines.
std::optional<InstallError> run_command(const quorvane_base::ProcessSpec& command, std::string_view name,
                                        const Cancel& cancel, const LineCallback& on_line, const RunTimes& times = {});

// Reads `fd` in pieces of 8192 bytes and hands every line (ended by CR or LF,
// decoded as UTF-8 with U+FFFD for bad bytes, trimmed, not empty) to `sink`,
// until the stream ends, `stop_fd` becomes readable, or the sink refuses.
// Lines longer than 64 KiB are cut there.
void pump_lines(int fd, int stop_fd, const std::function<bool(std::string)>& sink);

// "[12/345] …" gives 12 of 345.
std::optional<std::pair<std::uint64_t, std::uint64_t>> bracket_counts(std::string_view line);
// "… attempted 7023/7125 = 98%" gives 7023 of 7125.
std::optional<std::pair<std::uint64_t, std::uint64_t>> attempted_counts(std::string_view line);

// The toolchain's download and unpacking, supplied by the program's download
// module; the run only drives it.
class ToolchainFetcher {
 public:
  virtual ~ToolchainFetcher() = default;
  using Progress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;
  // Fetches the archive into `folder`; answers the archive's path.
  virtual std::variant<std::filesystem::path, InstallError> download(const Fetch& fetch,
                                                                     const std::filesystem::path& folder,
                                                                     std::chrono::milliseconds pause,
                                                                     Cancel& cancel,
                                                                     const Progress& progress) = 0;
  // Unpacks the archive into `destination`.
  virtual std::optional<InstallError> unpack(const std::filesystem::path& archive,
                                             const std::filesystem::path& destination, Cancel& cancel,
                                             const Progress& progress) = 0;
};

// What the run takes from the program besides the plan.
struct RunOptions {
  ToolchainFetcher* fetcher = nullptr;  // none: a missing toolchain cannot be set up
  quorvane_base::Environment environment = quorvane_base::process_environment();
  Now now = std::chrono::steady_clock::now;
  RunTimes times;
};

// Mathlib's fetch needs git and curl on `path`: the error when one is missing.
std::optional<InstallError> tools_for_mathlib(const std::string& path);

// The message of a run that must download Lean but has no fetcher.
std::string no_fetcher_text(const Plan& plan);

// Carries out the set-up the plan describes. The cancel flag is handed to the
// fetcher, whose waits register with it.
SetupResult run(const Plan& plan, Cancel& cancel, const ProgressCallback& progress,
                const RunOptions& options = {});

}  // namespace quorvane_lean::install
