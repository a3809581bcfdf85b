#include "lean/install_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/posix.hpp"
#include "base/unique_fd.hpp"
#include "lean/copies.hpp"
#include "lean/setup.hpp"
#include "lean/sync.hpp"
#include "lean/text.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::install {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ Reporter

Reporter::Reporter(std::vector<Step> steps, ProgressCallback callback, Now now, std::chrono::milliseconds every)
    : steps_(std::move(steps)), callback_(std::move(callback)), now_(std::move(now)), every_(every) {}

std::optional<Counts> Reporter::counts_of(Step step) const {
  if (!pending_ || pending_->step != step) return std::nullopt;
  return Counts{pending_->done, pending_->total, pending_->unit};
}

void Reporter::report(Step step, std::string says, std::optional<Counts> counts, bool forced) {
  if (!counts) counts = counts_of(step);
  if (!counts) counts = Counts{};
  SetupProgress next{step, std::move(says), counts->done, counts->total, counts->unit, {}};
  for (auto at = steps_.begin(); at != steps_.end(); ++at) {
    if (*at == step) {
      next.left.assign(at + 1, steps_.end());
      break;
    }
  }
  const bool new_step = !pending_ || pending_->step != step;
  pending_ = std::move(next);
  if (forced || new_step || !handed_at_ || now_() - *handed_at_ >= every_) hand_over();
}

void Reporter::tick() {
  if (pending_ && (!handed_at_ || now_() - *handed_at_ >= every_)) hand_over();
}

void Reporter::hand_over() {
  if (last_ && *last_ == *pending_) return;
  last_ = pending_;
  handed_at_ = now_();
  callback_(*last_);
}

// ------------------------------------------------------------- Lake commands

quorvane_base::ProcessSpec lake_cmd(const fs::path& lake, const std::string& path, const fs::path& folder,
                                    const quorvane_base::Environment& environment) {
  quorvane_base::ProcessSpec spec;
  spec.program = lake;
  spec.working_dir = folder;
  spec.environment = environment;
  for (const char* name : {"LEAN_PATH", "LEAN_SRC_PATH", "LEAN_SYSROOT", "LAKE", "LAKE_HOME", "ELAN_TOOLCHAIN", "TERM"}) {
    spec.environment.erase(name);
  }
  spec.environment["PATH"] = path;
  spec.stdin_mode = quorvane_base::StreamMode::null;
  return spec;
}

// ---------------------------------------------------------------- the pump

namespace {

constexpr std::size_t kLongestLine = 64 * 1024;

// Lines from the two readers to the runner. Bounded, so a child that floods
// its output waits for the runner instead of filling memory.
class LineChannel {
 public:
  enum class Got { line, timeout, closed };

  explicit LineChannel(int senders) : senders_(senders) {}

  // False once the receiver has gone.
  bool send(std::string line) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return receiver_gone_ || lines_.size() < kCapacity; });
    if (receiver_gone_) return false;
    lines_.push_back(std::move(line));
    ready_.notify_one();
    return true;
  }
  void sender_done() {
    std::lock_guard lock(mutex_);
    --senders_;
    ready_.notify_one();
  }
  Got receive(std::string& line, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, within, [&] { return !lines_.empty() || senders_ == 0; });
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      space_.notify_one();
      return Got::line;
    }
    return senders_ == 0 ? Got::closed : Got::timeout;
  }
  void receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    space_.notify_all();
  }

 private:
  static constexpr std::size_t kCapacity = 1024;
  std::mutex mutex_;  // guards lines_, senders_ and receiver_gone_
  std::condition_variable ready_;
  std::condition_variable space_;
  std::deque<std::string> lines_;
  int senders_;
  bool receiver_gone_ = false;
};

}  // namespace

void pump_lines(int fd, int stop_fd, const std::function<bool(std::string)>& sink) {
  std::string current;
  auto end_line = [&]() -> bool {
    std::string line(text::trim(text::valid_utf8(current)));
    current.clear();
    return line.empty() || sink(std::move(line));
  };
  char buffer[8192];
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(waits, stop_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (stop_fd >= 0 && waits[1].revents != 0) break;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char byte = buffer[i];
      if (byte == '\r' || byte == '\n') {
        if (!end_line()) return;
      } else if (current.size() < kLongestLine) {
        current.push_back(byte);  // the rest of an overlong line is dropped
      }
    }
  }
  end_line();
}

namespace {

// The two reader threads of one child and the pipe that stops them.
class Readers {
 public:
  Readers(quorvane_base::UniqueFd out, quorvane_base::UniqueFd err, LineChannel& channel) : channel_(channel) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      stop_read_.reset(ends[0]);
      stop_write_.reset(ends[1]);
    }
    for (auto* fd : {&out, &err}) {
      threads_.emplace_back([this, fd = std::move(*fd)] {
        pump_lines(fd.get(), stop_read_.get(), [this](std::string line) { return channel_.send(std::move(line)); });
        channel_.sender_done();
      });
    }
  }
  ~Readers() { stop_and_join(); }

  // Makes both readers stop reading (closing the stop pipe wakes their
  // polls, which a close of the pipes they read would not) and joins them.
  void stop_and_join() {
    stop_write_.reset();  // the stop pipe's end: every poll wakes
    channel_.receiver_done();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  LineChannel& channel_;
  quorvane_base::UniqueFd stop_read_;
  quorvane_base::UniqueFd stop_write_;
  std::vector<std::thread> threads_;
};

std::string last_lines_text(const std::deque<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace

std::optional<InstallError> run_command(const quorvane_base::ProcessSpec& command, std::string_view name,
                                        const Cancel& cancel, const LineCallback& on_line, const RunTimes& times) {
  quorvane_base::ProcessSpec spec = command;
  spec.stdin_mode = quorvane_base::StreamMode::null;
  spec.stdout_mode = quorvane_base::StreamMode::pipe;
  spec.stderr_mode = quorvane_base::StreamMode::pipe;
  spec.kill_grace = times.term_grace;
  // The system's own reason, when the program cannot be run at all.
  if (::access(spec.program.c_str(), X_OK) != 0) {
    return InstallError::io(fmt::format("Starting `{}`", name), std::error_code(errno, std::generic_category()));
  }
  auto child = quorvane_base::Child::spawn(spec);
  if (!child) return InstallError::message(fmt::format("Starting `{}`: {}", name, child.message()));

  LineChannel channel(2);
  Readers readers(child->take_stdout(), child->take_stderr(), channel);
  std::deque<std::string> last;
  std::optional<quorvane_base::ExitStatus> ended;
  std::optional<Clock::time_point> drain_until;

  for (;;) {
    std::string line;
    const auto got = channel.receive(line, times.slice);
    if (got == LineChannel::Got::closed) break;
    if (got == LineChannel::Got::line) {
      // Output still flowing after the end is read on; only silence ends it.
      if (ended) drain_until = Clock::now() + times.drain;
      on_line(line);
      if (last.size() == 12) last.pop_front();
      last.push_back(std::move(line));
    } else {
      on_line(std::nullopt);
    }
    if (cancel.is_cancelled()) {
      child->kill();  // SIGTERM to the group, the grace, SIGKILL, reaped
      readers.stop_and_join();
      return InstallError::cancelled();
    }
    // The child has ended but something it left behind holds its output
    // open: give it a moment to finish, then stop reading.
    if (!ended) {
      ended = child->try_wait();
      if (ended) drain_until = Clock::now() + times.drain;
    } else if (Clock::now() >= *drain_until) {
      break;
    }
  }
  readers.stop_and_join();
  while (!ended) {
    if (cancel.is_cancelled()) {
      child->kill();
      return InstallError::cancelled();
    }
    auto waited = child->wait_for(times.slice);
    if (waited) ended = *waited;
  }
  if (cancel.is_cancelled()) return InstallError::cancelled();
  if (ended->success()) return std::nullopt;
  const std::string how = ended->exited() ? fmt::format("exit {}", ended->code) : "stopped by a signal";
  return InstallError::process(std::string(name), how, last_lines_text(last));
}

// ------------------------------------------------------------ Lake's lines

namespace {

std::optional<std::uint64_t> whole_number(std::string_view text) {
  text = text::trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> bracket_counts(std::string_view line) {
  const std::size_t open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inside = line.substr(open + 1, close - open - 1);
  const std::size_t slash = inside.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto done = whole_number(inside.substr(0, slash));
  auto total = whole_number(inside.substr(slash + 1));
  if (!done || !total) return std::nullopt;
  return std::pair{*done, *total};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> attempted_counts(std::string_view line) {
  constexpr std::string_view marker = "attempted ";
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + marker.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto done = whole_number(rest.substr(0, slash));
  std::size_t digits = slash + 1;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  const std::string_view total_text = rest.substr(slash + 1, digits - slash - 1);
  if (!done || total_text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  const auto [end, error] = std::from_chars(total_text.data(), total_text.data() + total_text.size(), total);
  if (error != std::errc()) return std::nullopt;
  return std::pair{*done, total};
}

namespace {

LineCallback build_lines(Reporter& reporter, Step step) {
  return [&reporter, step](const std::optional<std::string>& line) {
    if (!line) return reporter.tick();
    std::optional<Counts> counts;
    if (auto pair = bracket_counts(*line)) counts = Counts{pair->first, pair->second, Unit::Jobs};
    reporter.report(step, *line, counts, false);
  };
}

LineCallback cache_lines(Reporter& reporter) {
  auto otherwise = build_lines(reporter, Step::Mathlib);
  return [&reporter, otherwise](const std::optional<std::string>& line) {
    if (line) {
      if (auto pair = attempted_counts(*line)) {
        return reporter.report(Step::Mathlib, *line, Counts{pair->first, pair->second, Unit::Files}, false);
      }
    }
    otherwise(line);
  };
}

double seconds_since(Clock::time_point start, const Now& now) {
  const auto took = now() - start;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(took);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(took - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

using quorvane_base::metadata_readable;

}  // namespace

std::optional<InstallError> tools_for_mathlib(const std::string& path) {
  // There are no Command Line Tools to test for on Linux: a git on the PATH
  // is the whole test.
  if (!quorvane_base::find_executable("git", path)) {
    return InstallError::message(
        "Mathlib's sources are fetched with git, which this computer does not have. Install it (for example "
        "with `sudo apt install git`), then Try again.");
  }
  if (!quorvane_base::find_executable("curl", path)) {
    return InstallError::message("Mathlib's prebuilt files are fetched with curl, which this computer does not have.");
  }
  return std::nullopt;
}

std::string no_fetcher_text(const Plan& plan) {
  return fmt::format(
      "This build of the app cannot download Lean {} yet. Install it with elan (elan toolchain install "
      "leanprover/lean4:{}) or unpack it into {}, then Try again.",
      LEAN_TAG, LEAN_TAG, (plan.data / "lean" / "toolchains" / LEAN_TAG).string());
}

SetupResult run(const Plan& plan, Cancel& cancel, const ProgressCallback& progress, const RunOptions& options) {
  const Todo todo = plan.todo();
  const std::vector<Step> steps = todo.steps();
  Reporter reporter(steps, progress, options.now);
  SetupDone done;
  done.workspace = plan.pack_copy();
  done.reader = setup::own_reader(plan.data);
  auto failed = [](Step step, const InstallError& error) -> SetupResult {
    return SetupFailure{step, error.text(), error.kind == InstallError::Kind::Cancelled};
  };

  // The toolchain.
  if (todo.toolchain) {
    if (!plan.fetch) return failed(Step::Download, InstallError::no_archive(setup::platform_key()));
    if (options.fetcher == nullptr) return failed(Step::Download, InstallError::message(no_fetcher_text(plan)));
    auto start = options.now();
    const std::string downloading = fmt::format("Downloading {}", plan.fetch->file);
    reporter.report(Step::Download, downloading, std::nullopt, true);
    auto archive = options.fetcher->download(
        *plan.fetch, plan.data / "lean" / "downloads", plan.pause, cancel,
        [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
          reporter.report(Step::Download, downloading, Counts{bytes, total, Unit::Bytes}, false);
        });
    if (auto* error = std::get_if<InstallError>(&archive)) return failed(Step::Download, *error);
    done.took.emplace_back(Step::Download, seconds_since(start, options.now));

    start = options.now();
    const fs::path destination = plan.data / "lean" / "toolchains" / LEAN_TAG;
    const std::string unpacking = fmt::format("Unpacking {}", plan.fetch->file);
    reporter.report(Step::Unpack, unpacking, std::nullopt, true);
    const fs::path& archive_path = std::get<fs::path>(archive);
    auto unpacked = options.fetcher->unpack(archive_path, destination, cancel,
                                            [&](std::uint64_t read, std::optional<std::uint64_t> length) {
                                              reporter.report(Step::Unpack, unpacking,
                                                              Counts{read, length, Unit::Bytes}, false);
                                            });
    if (unpacked) return failed(Step::Unpack, *unpacked);
    std::error_code ignored;
    fs::remove(archive_path, ignored);
    done.took.emplace_back(Step::Unpack, seconds_since(start, options.now));
    done.toolchain = destination;
  } else {
    done.toolchain = *plan.toolchain;
  }

  // Lake, and the PATH of its children.
  const fs::path lake = setup::lake_in(done.toolchain);
  if (!metadata_readable(lake)) {
    return failed(steps.empty() ? Step::Mathlib : steps.front(),
                  InstallError::message(fmt::format("The toolchain at {} has no `lake`.", done.toolchain.string())));
  }
  const std::string bin = (done.toolchain / "bin").string();
  const std::string path =
      bin.find(':') != std::string::npos ? std::string() : bin + ":" + toolchain::search_path(options.environment);

  // The pack's copy.
  if (todo.pack) {
    const auto start = options.now();
    reporter.report(Step::Copy, "Copying the pack's Lake project", std::nullopt, true);
    auto copied = sync(plan.pack_source, plan.pack_copy(), copies::Kind::Pack, [&](std::string_view name) {
      return !(todo.mathlib && (name == "lean-toolchain" || name == "lake-manifest.json"));
    });
    if (auto* error = std::get_if<InstallError>(&copied)) return failed(Step::Copy, *error);
    const std::uint64_t count = std::get<std::uint64_t>(copied);
    reporter.report(Step::Copy, fmt::format("Copied the pack's Lake project ({} files)", count),
                    Counts{count, count, Unit::Files}, true);
    done.took.emplace_back(Step::Copy, seconds_since(start, options.now));
  }

  // Mathlib.
  if (todo.mathlib) {
    const auto start = options.now();
    if (auto missing = tools_for_mathlib(path)) return failed(Step::Mathlib, *missing);
    const fs::path workspace = plan.pack_copy();
    auto pins = sync(plan.pack_source, workspace, copies::Kind::Pack,
                     [](std::string_view name) { return name == "lean-toolchain" || name == "lake-manifest.json"; });
    if (auto* error = std::get_if<InstallError>(&pins)) return failed(Step::Mathlib, *error);
    const fs::path cache = plan.data / "lean" / "cache" / "mathlib";
    std::error_code error;
    fs::create_directories(cache, error);
    if (error) return failed(Step::Mathlib, InstallError::io(fmt::format("Making {}", cache.string()), error));
    auto command = lake_cmd(lake, path, workspace, options.environment);
    command.args = {"exe", "cache", "get"};
    command.environment["MATHLIB_CACHE_DIR"] = cache.string();
    reporter.report(Step::Mathlib, "Fetching Mathlib's sources", Counts{0, std::nullopt, Unit::Files}, true);
    if (auto ran = run_command(command, "lake exe cache get", cancel, cache_lines(reporter), options.times)) {
      return failed(Step::Mathlib, *ran);
    }
    if (!setup::mathlib_ready(workspace)) {
      return failed(Step::Mathlib,
                    InstallError::message(fmt::format(
                        "`lake exe cache get` finished, but Mathlib's last module is not in {}.", workspace.string())));
    }
    if (auto marked = mark_built(workspace, copies::Kind::Pack)) return failed(Step::Mathlib, *marked);
    reporter.report(Step::Mathlib, "Mathlib is here, prebuilt", std::nullopt, true);
    done.took.emplace_back(Step::Mathlib, seconds_since(start, options.now));
  }

  // The reader.
  if (todo.reader) {
    const auto start = options.now();
    const fs::path copy = plan.reader_copy();
    reporter.report(Step::Reader, "Copying the reader's Lean", Counts{0, std::nullopt, Unit::Jobs}, true);
    auto copied = sync(plan.reader_source, copy, copies::Kind::Reader, [](std::string_view) { return true; });
    if (auto* error = std::get_if<InstallError>(&copied)) return failed(Step::Reader, *error);
    if (!todo.build) {
      reporter.report(Step::Reader,
                      fmt::format("Copied the reader's tables ({} files)", std::get<std::uint64_t>(copied)),
                      std::nullopt, true);
    } else {
      reporter.report(Step::Reader, "Building the reader", std::nullopt, true);
      auto command = lake_cmd(lake, path, copy, options.environment);
      command.args = {"build"};
      if (auto ran = run_command(command, "lake build", cancel, build_lines(reporter, Step::Reader), options.times)) {
        return failed(Step::Reader, *ran);
      }
      if (!metadata_readable(done.reader)) {
        return failed(Step::Reader, InstallError::message(fmt::format("`lake build` finished, but {} is not there.",
                                                                      done.reader.string())));
      }
      if (auto marked = mark_built(copy, copies::Kind::Reader)) return failed(Step::Reader, *marked);
      reporter.report(Step::Reader, "The reader is built", std::nullopt, true);
    }
    done.took.emplace_back(Step::Reader, seconds_since(start, options.now));
  }
  return done;
}

}  // namespace quorvane_lean::install
