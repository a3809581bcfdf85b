#include "agent/engine_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/text.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_agent::acp {

using quorvane_base::Child;
using quorvane_base::Result;
using quorvane_base::UniqueFd;
using Clock = std::chrono::steady_clock;

struct EngineProcess::State {
  ProcessLimits limits;
  // Set before start() returns, then only read.
  UniqueFd wake;   // an eventfd that rouses the engine-io thread
  UniqueFd pidfd;  // signals reach this process only, never a reused pid
  pid_t pid = -1;

  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  bool begun = false;
  bool kill_asked = false;
  LineHandlers handlers;  // handed to the engine-io thread by begin
  std::deque<std::string> queue;  // lines for standard input, each with its line feed
  bool writer_stopped = false;
  bool reaped = false;

  void rouse() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake.get(), &one, sizeof one);
  }

  void signal_kill() {
    if (pidfd) {
      ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
      return;
    }
    // Without a pidfd (kernels before 5.3) the pid is only signalled while
    // the process is known not to be reaped.
    std::lock_guard lock(mutex);
    if (!reaped) ::kill(pid, SIGKILL);
  }

  void mark_reaped() {
    std::lock_guard lock(mutex);
    reaped = true;
    changed.notify_all();
  }
};

namespace {

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Cuts a byte stream into lines. A line longer than the bound is dropped
// whole or, when `cut` is set, kept up to the bound.
class LineSplitter {
 public:
  LineSplitter(std::size_t max_bytes, bool cut) : max_bytes_(max_bytes), cut_(cut) {}

  template <class Emit>
  void feed(std::string_view chunk, Emit&& emit) {
    while (!chunk.empty()) {
      const std::size_t line_feed = chunk.find('\n');
      const std::string_view part = chunk.substr(0, line_feed);
      append(part);
      if (line_feed == std::string_view::npos) return;
      flush(emit);
      chunk.remove_prefix(line_feed + 1);
    }
  }

  // The last line when the stream ended without a line feed.
  template <class Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty() || overflow_) flush(emit);
  }

 private:
  void append(std::string_view part) {
    if (overflow_ && !cut_) return;
    const std::size_t room = max_bytes_ - std::min(max_bytes_, pending_.size());
    if (part.size() > room) {
      overflow_ = true;
      if (!cut_) {
        pending_.clear();
        pending_.shrink_to_fit();
        return;
      }
      part = part.substr(0, room);
    }
    pending_.append(part);
  }

  template <class Emit>
  void flush(Emit& emit) {
    const bool keep = !overflow_ || cut_;
    if (keep) {
      std::string_view line = pending_;
      if (line.ends_with('\r')) line.remove_suffix(1);
      emit(text::lossy_utf8(line));
    }
    pending_.clear();
    overflow_ = false;
  }

  std::string pending_;
  std::size_t max_bytes_;
  bool cut_;
  bool overflow_ = false;
};

// Handlers run user code; one that throws must not end the reading, or the
// engine would block on a full pipe.
template <class F, class... Args>
void call_guarded(const F& handler, Args&&... args) {
  if (!handler) return;
  try {
    handler(std::forward<Args>(args)...);
  } catch (...) {
  }
}

// Reads what `fd` has now: false at the end of the stream or on an error.
bool read_available(int fd, std::array<char, 65536>& buffer, std::string_view& chunk) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      chunk = std::string_view(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    chunk = {};
    return n < 0 && errno == EAGAIN;
  }
}

void run_engine_io(std::shared_ptr<EngineProcess::State> state, Child child, UniqueFd in, UniqueFd out,
                   UniqueFd err) {
  ::pthread_setname_np(::pthread_self(), "engine-io");
  LineHandlers handlers;
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->begun || state->kill_asked; });
    handlers = std::move(state->handlers);
    state->handlers = {};
  }
  std::optional<Child> engine(std::move(child));
  for (UniqueFd* fd : {&in, &out, &err}) set_nonblocking(fd->get());

  LineSplitter out_lines(state->limits.max_line_bytes, false);
  LineSplitter err_lines(state->limits.max_error_line_bytes, true);
  auto on_line = [&](std::string line) { call_guarded(handlers.on_line, std::move(line)); };
  auto on_error_line = [&](std::string line) { call_guarded(handlers.on_error_line, std::move(line)); };
  std::array<char, 65536> buffer;
  std::optional<std::string> current;  // the line being written
  std::size_t written = 0;
  bool reaped = false;

  auto reap_if_ended = [&] {
    if (reaped) return;
    if (engine->try_wait()) {
      reaped = true;
      state->mark_reaped();
    }
  };
  auto stop_writer = [&] {
    in.reset();
    current.reset();
    std::lock_guard lock(state->mutex);
    state->writer_stopped = true;
    state->queue.clear();
  };

  while (out) {
    if (in && !current) {
      std::lock_guard lock(state->mutex);
      if (!state->queue.empty()) {
        current = std::move(state->queue.front());
        state->queue.pop_front();
        written = 0;
      }
    }
    std::vector<pollfd> entries;
    entries.push_back({state->wake.get(), POLLIN, 0});
    entries.push_back({out.get(), POLLIN, 0});
    if (err) entries.push_back({err.get(), POLLIN, 0});
    if (in && current) entries.push_back({in.get(), POLLOUT, 0});
    if (!reaped && state->pidfd) entries.push_back({state->pidfd.get(), POLLIN, 0});
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;  // cannot watch the pipes: treated as the end of the output
    }
    for (const pollfd& entry : entries) {
      if (entry.revents == 0) continue;
      if (entry.fd == state->wake.get()) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(entry.fd, &count, sizeof count);
      } else if (entry.fd == state->pidfd.get()) {
        // The engine ended: reaping also kills what it left in its group,
        // which closes the pipe ends those strays still held.
        reap_if_ended();
      } else if (in && entry.fd == in.get()) {
        const ssize_t n = ::write(in.get(), current->data() + written, current->size() - written);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
          if (written == current->size()) current.reset();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          stop_writer();
        }
      } else if (err && entry.fd == err.get()) {
        std::string_view chunk;
        if (!read_available(err.get(), buffer, chunk)) {
          err_lines.finish(on_error_line);
          err.reset();
        } else {
          err_lines.feed(chunk, on_error_line);
        }
      } else if (entry.fd == out.get()) {
        std::string_view chunk;
        if (!read_available(out.get(), buffer, chunk)) {
          out_lines.finish(on_line);
          out.reset();
        } else {
          out_lines.feed(chunk, on_line);
        }
      }
    }
  }

  // The output has ended (or cannot be read): an engine nobody reads from
  // must not run on, so it is stopped here whatever the reason.
  stop_writer();
  if (!reaped) {
    state->signal_kill();
    if (engine->wait_for(state->limits.stop_wait)) {
      reaped = true;
      state->mark_reaped();
    }
  }
  // What the engine wrote to standard error before it died belongs in the
  // tail; once its group is gone the pipe closes.
  const auto deadline = Clock::now() + state->limits.stop_wait;
  while (err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd entry{err.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::string_view chunk;
    if (!read_available(err.get(), buffer, chunk)) {
      err.reset();
    } else {
      err_lines.feed(chunk, on_error_line);
    }
  }
  err_lines.finish(on_error_line);
  call_guarded(handlers.on_end);
  // The handlers may hold the client that holds this process: drop them.
  handlers = {};
  if (!reaped) {
    engine.reset();  // kills and reaps, however long that takes
    state->mark_reaped();
  }
}

}  // namespace

Result<std::shared_ptr<EngineProcess>> EngineProcess::start(quorvane_base::ProcessSpec spec,
                                                             ProcessLimits limits) {
  spec.stdin_mode = quorvane_base::StreamMode::pipe;
  spec.stdout_mode = quorvane_base::StreamMode::pipe;
  spec.stderr_mode = quorvane_base::StreamMode::pipe;
  spec.kill_grace = std::chrono::milliseconds(0);  // only ever killed outright

  auto state = std::make_shared<State>();
  state->limits = limits;
  state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) return quorvane_base::fail("Could not start the engine's reader: no event descriptor.");

  std::promise<Result<void>> started;
  auto started_future = started.get_future();
  // The engine is spawned on its own engine-io thread, so its death signal
  // is tied to the thread that reads it, which lives until it is reaped.
  auto run = [state, spec = std::move(spec), started = std::move(started)]() mutable {
    auto child = Child::spawn(spec);
    if (!child) {
      started.set_value(child.error());
      return;
    }
    state->pid = child->pid();
    state->pidfd.reset(open_pidfd(child->pid()));
    UniqueFd in = child->take_stdin();
    UniqueFd out = child->take_stdout();
    UniqueFd err = child->take_stderr();
    started.set_value({});
    run_engine_io(std::move(state), std::move(*child), std::move(in), std::move(out), std::move(err));
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& error) {
    return quorvane_base::fail(fmt::format("Could not start the engine's reader: {}.", error.what()));
  }

  auto result = started_future.get();
  if (!result) return result.error();
  return std::make_shared<EngineProcess>(std::move(state));
}

EngineProcess::EngineProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

EngineProcess::~EngineProcess() { kill(); }

void EngineProcess::begin(LineHandlers handlers) {
  std::lock_guard lock(state_->mutex);
  state_->handlers = std::move(handlers);
  state_->begun = true;
  state_->changed.notify_all();
}

void EngineProcess::send_line(std::string text) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->writer_stopped) return;
    text.push_back('\n');
    state_->queue.push_back(std::move(text));
  }
  state_->rouse();
}

void EngineProcess::kill() {
  state_->signal_kill();
  {
    std::lock_guard lock(state_->mutex);
    state_->kill_asked = true;
    state_->changed.notify_all();
  }
  state_->rouse();
}

bool EngineProcess::wait_reaped(std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, bound, [&] { return state_->reaped; });
}

}  // namespace quorvane_agent::acp
