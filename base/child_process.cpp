#include "base/child_process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "base/duration_text.hpp"
#include "base/errno_text.hpp"

namespace quorvane_base {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
}

// Moves a descriptor to 3 or above, so that dup2 onto 0, 1 or 2 in the child
// never meets itself (dup2 onto itself would keep close-on-exec set) and no
// target is overwritten before it is read.
Result<void> raise_above_stdio(UniqueFd& fd) {
  if (!fd || fd.get() > 2) return {};
  const int raised = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (raised < 0) return fail(errno_text(errno));
  fd.reset(raised);
  return {};
}

Result<void> make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno_text(errno));
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
  if (auto raised = raise_above_stdio(read_end); !raised) return raised;
  return raise_above_stdio(write_end);
}

// What the child reports through the close-on-exec report pipe when it
// cannot reach exec; nothing arrives when exec succeeds.
enum class SpawnStage : int { process_group, death_signal, streams, working_dir, exec };

struct SpawnFailure {
  SpawnStage stage;
  int errnum;
};

// Everything the child needs, prepared before it starts: between its start
// and exec the child runs only async-signal-safe calls, so no allocation
// happens there.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;
  int stdio[3] = {-1, -1, -1};
  int report_fd = -1;
  pid_t parent = 0;
  int fd_limit = 0;
};

// The child shares the parent's memory until exec (see start_child): the code
// it runs there leaves the sanitizers' shadow memory alone, which the parent
// owns, and calls only the C library's plain system call wrappers.
#define QUORVANE_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// ThreadSanitizer keeps the program's signal handlers in its own memory and
// rewrites them from the child's sigaction calls: with shared memory that
// would reset the parent's. Such builds start children with fork.
#if defined(__SANITIZE_THREAD__)
constexpr bool kShareMemoryUntilExec = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kShareMemoryUntilExec = false;
#else
constexpr bool kShareMemoryUntilExec = true;
#endif
#else
constexpr bool kShareMemoryUntilExec = true;
#endif

[[noreturn]] QUORVANE_CHILD_CODE void report_and_exit(int report_fd, SpawnStage stage) {
  const SpawnFailure failure{stage, errno};
  // A short write here cannot be helped; the parent then sees a bare exit.
  [[maybe_unused]] const ssize_t ignored = ::write(report_fd, &failure, sizeof failure);
  ::_exit(127);
}

[[noreturn]] QUORVANE_CHILD_CODE void run_child(const ChildPlan& plan) {
  if (::setpgid(0, 0) != 0) report_and_exit(plan.report_fd, SpawnStage::process_group);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    report_and_exit(plan.report_fd, SpawnStage::death_signal);
  }
  // The parent may have died before prctl took effect; then no signal comes.
  if (::getppid() != plan.parent) ::_exit(127);

  // Ignored signals stay ignored across exec (SIGPIPE is, in the program);
  // handlers are reset by exec anyway. Every signal was blocked before the
  // child started, so none of the parent's handlers ran here, where they
  // would have worked on the parent's memory.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);

  for (int target = 0; target < 3; ++target) {
    if (::dup2(plan.stdio[target], target) < 0) {
      report_and_exit(plan.report_fd, SpawnStage::streams);
    }
  }
  // Descriptors that other parts of the program opened without O_CLOEXEC
  // must not reach the child either.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < plan.fd_limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) {
    report_and_exit(plan.report_fd, SpawnStage::working_dir);
  }
  ::execve(plan.program, plan.argv, plan.envp);
  report_and_exit(plan.report_fd, SpawnStage::exec);
}

std::string stage_text(SpawnStage stage, const ProcessSpec& spec, int errnum) {
  switch (stage) {
    case SpawnStage::process_group:
      return fmt::format("its process group could not be made: {}", errno_text(errnum));
    case SpawnStage::death_signal:
      return fmt::format("its death signal could not be set: {}", errno_text(errnum));
    case SpawnStage::streams:
      return fmt::format("its standard streams could not be connected: {}", errno_text(errnum));
    case SpawnStage::working_dir:
      return fmt::format("the folder {} could not be entered: {}", spec.working_dir.string(),
                         errno_text(errnum));
    case SpawnStage::exec:
      break;
  }
  return errno_text(errnum);
}

QUORVANE_CHILD_CODE int child_entry(void* plan) { run_child(*static_cast<const ChildPlan*>(plan)); }

// The child's own stack while it shares the parent's memory. Its work before
// exec is a few system calls; a page below it is left unmapped, so an
// overflow faults instead of writing over the parent's memory.
constexpr std::size_t kChildStackBytes = std::size_t{64} << 10;

// Starts the child and answers its pid once it has reached exec or ended
// (-1 with errno set when it could not start). The child borrows the parent's
// memory instead of copying its page tables, as fork would: in a large
// program that copy is the most of a start. The parent's thread waits
// meanwhile (CLONE_VFORK), so nothing of its own moves under the child.
pid_t start_child(const ChildPlan& plan) {
  if (!kShareMemoryUntilExec) {
    const pid_t pid = ::fork();
    if (pid == 0) run_child(plan);
    if (pid > 0) ::setpgid(pid, pid);  // the child may not have run yet
    return pid;
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  void* region = ::mmap(nullptr, guard + kChildStackBytes, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (region == MAP_FAILED) return -1;
  char* stack = static_cast<char*>(region) + guard;
  if (::mprotect(stack, kChildStackBytes, PROT_READ | PROT_WRITE) != 0) {
    const int mprotect_errno = errno;
    ::munmap(region, guard + kChildStackBytes);
    errno = mprotect_errno;
    return -1;
  }
  const pid_t pid = ::clone(child_entry, stack + kChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            const_cast<ChildPlan*>(&plan));
  const int clone_errno = errno;
  ::munmap(region, guard + kChildStackBytes);
  errno = clone_errno;
  return pid;
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int fd_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal != 0) {
    const char* description = ::sigdescr_np(signal);  // thread-safe, unlike strsignal
    return fmt::format("was ended by signal {} ({})", signal,
                       description != nullptr ? description : "unknown signal");
  }
  return fmt::format("exited with status {}", code);
}

// ---------------------------------------------------------------- OutputTail

OutputTail::OutputTail(std::size_t max_bytes, std::size_t max_lines)
    : max_bytes_(max_bytes), max_lines_(max_lines) {}

void OutputTail::append(std::string_view bytes) {
  buffer_.append(bytes);
  // Trim only when the buffer is twice the bound, so appends stay amortised
  // constant instead of moving the kept text on every small write. One byte
  // more than the bound is kept: it tells whether the kept text starts a line.
  if (buffer_.size() > 2 * max_bytes_ + 4096) {
    buffer_.erase(0, buffer_.size() - max_bytes_ - 1);
  }
}

std::string OutputTail::text() const {
  std::string_view view = buffer_;
  if (view.size() > max_bytes_) {
    const bool starts_a_line = view[view.size() - max_bytes_ - 1] == '\n';
    view.remove_prefix(view.size() - max_bytes_);
    // Start at a whole line, unless the only line break ends the text.
    const std::size_t line_break = view.find('\n');
    if (!starts_a_line && line_break != std::string_view::npos && line_break + 1 < view.size()) {
      view.remove_prefix(line_break + 1);
    }
  }
  if (max_lines_ == 0) return {};
  std::size_t end = view.size();
  if (end > 0 && view[end - 1] == '\n') --end;  // a final line break opens no line
  std::size_t lines = 0;
  for (std::size_t i = end; i > 0; --i) {
    if (view[i - 1] == '\n' && ++lines == max_lines_) {
      view.remove_prefix(i);
      break;
    }
  }
  return std::string(view);
}

// --------------------------------------------------------------------- Child

struct Child::State {
  pid_t pid = -1;
  std::string name;
  std::chrono::milliseconds kill_grace{0};
  UniqueFd exit_fd;  // a pidfd, readable once the child has ended; may be absent
  UniqueFd stdin_fd;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;

  // Guards `reaped` and `status`, and orders every signal to the group
  // before the reap, so a reused pid is never signalled.
  std::mutex mutex;
  bool reaped = false;
  ExitStatus status;

  // True once the child has ended (reaped or not), waiting until `deadline`.
  bool wait_ended(Clock::time_point deadline) {
    {
      std::lock_guard lock(mutex);
      if (reaped) return true;
    }
    if (exit_fd) {
      pollfd entry{exit_fd.get(), POLLIN, 0};
      for (;;) {
        const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) break;  // fall back to polling waitid below
      }
    }
    // Without a pidfd (old kernels): look without reaping, at growing steps.
    auto step = std::chrono::milliseconds(1);
    for (;;) {
      siginfo_t info{};
      {
        std::lock_guard lock(mutex);
        if (reaped) return true;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
          return true;  // ECHILD: nothing left to wait for
        }
      }
      if (info.si_pid != 0) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
      step = std::min(step * 2, std::chrono::milliseconds(16));
    }
  }

  // Sends `sig` to the child's group and to the child itself (in case it left
  // the group). Call with `mutex` held and the child not yet reaped.
  void signal_group_locked(int sig) {
    ::kill(-pid, sig);
    ::kill(pid, sig);
  }

  // The child has ended or is being ended: kill what it left in its group and
  // reap it. Blocks until the child is gone.
  ExitStatus reap() {
    std::lock_guard lock(mutex);
    if (!reaped) {
      signal_group_locked(SIGKILL);
      int raw = 0;
      pid_t got;
      do {
        got = ::waitpid(pid, &raw, 0);
      } while (got < 0 && errno == EINTR);
      status = got == pid ? decode_status(raw) : ExitStatus{};
      reaped = true;
    }
    return status;
  }

  ExitStatus terminate() {
    {
      std::lock_guard lock(mutex);
      if (reaped) return status;
      signal_group_locked(SIGTERM);
    }
    wait_ended(Clock::now() + kill_grace);
    return reap();
  }
};

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (state_) state_->terminate();
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (state_) state_->terminate();
}

pid_t Child::pid() const { return state_->pid; }
const std::string& Child::name() const { return state_->name; }
int Child::stdin_fd() const { return state_->stdin_fd.get(); }
int Child::stdout_fd() const { return state_->stdout_fd.get(); }
int Child::stderr_fd() const { return state_->stderr_fd.get(); }
UniqueFd Child::take_stdin() { return std::move(state_->stdin_fd); }
UniqueFd Child::take_stdout() { return std::move(state_->stdout_fd); }
UniqueFd Child::take_stderr() { return std::move(state_->stderr_fd); }
void Child::close_stdin() { state_->stdin_fd.reset(); }

std::optional<ExitStatus> Child::try_wait() {
  if (!state_->wait_ended(Clock::now())) return std::nullopt;
  return state_->reap();
}

Result<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  if (!state_->wait_ended(Clock::now() + timeout)) {
    return fail(fmt::format("{} did not finish within {} s", state_->name, seconds_text(timeout)));
  }
  return state_->reap();
}

ExitStatus Child::kill() { return state_->terminate(); }

Result<Child> Child::spawn(const ProcessSpec& spec) {
  const std::string name =
      spec.program.filename().empty() ? spec.program.string() : spec.program.filename().string();
  auto cannot_start = [&](const std::string& reason) {
    return fail(fmt::format("Could not start {}: {}.", name, reason));
  };
  if (spec.program.empty()) return cannot_start("no program was given");

  // argv and envp are built here, in the parent, because the child may not
  // allocate between fork and exec.
  std::vector<std::string> arg_strings;
  arg_strings.reserve(spec.args.size() + 1);
  arg_strings.push_back(spec.program.string());
  arg_strings.insert(arg_strings.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_strings;
  env_strings.reserve(spec.environment.size());
  for (const auto& [key, value] : spec.environment) {
    if (key.empty() || key.find('=') != std::string::npos) {
      return cannot_start(fmt::format("the environment variable name \"{}\" is not valid", key));
    }
    env_strings.push_back(key + "=" + value);
  }
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> list;
    list.reserve(strings.size() + 1);
    for (auto& text : strings) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(arg_strings);
  std::vector<char*> envp = pointers(env_strings);
  const std::string working_dir = spec.working_dir.string();

  UniqueFd null_fd;
  const StreamMode modes[3] = {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
  if (std::find(std::begin(modes), std::end(modes), StreamMode::null) != std::end(modes)) {
    null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd) return cannot_start(errno_text(errno));
    if (auto raised = raise_above_stdio(null_fd); !raised) return cannot_start(raised.message());
  }
  UniqueFd parent_end[3];
  UniqueFd child_end[3];
  for (int i = 0; i < 3; ++i) {
    if (modes[i] != StreamMode::pipe) continue;
    // Standard input: the child reads; standard output and error: it writes.
    auto made =
        i == 0 ? make_pipe(child_end[i], parent_end[i]) : make_pipe(parent_end[i], child_end[i]);
    if (!made) return cannot_start(made.message());
  }
  UniqueFd report_read;
  UniqueFd report_write;
  if (auto made = make_pipe(report_read, report_write); !made) return cannot_start(made.message());

  ChildPlan plan;
  plan.program = arg_strings.front().c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.working_dir = working_dir.empty() ? nullptr : working_dir.c_str();
  for (int i = 0; i < 3; ++i) plan.stdio[i] = child_end[i] ? child_end[i].get() : null_fd.get();
  plan.report_fd = report_write.get();
  plan.parent = ::getpid();
  plan.fd_limit = fd_limit();

  // Blocking every signal across the start keeps the parent's handlers from
  // running in the child before it resets them.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = start_child(plan);
  const int start_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return cannot_start(errno_text(start_errno));

  // The child made its own group before exec, so the group exists by now.
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->name = name;
  state->kill_grace = spec.kill_grace;
  state->exit_fd.reset(open_pidfd(pid));  // -1 on kernels before 5.3
  state->stdin_fd = std::move(parent_end[0]);
  state->stdout_fd = std::move(parent_end[1]);
  state->stderr_fd = std::move(parent_end[2]);
  for (auto& end : child_end) end.reset();
  null_fd.reset();
  report_write.reset();

  SpawnFailure failure{};
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n =
        ::read(report_read.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof failure) {
    state->reap();
    return cannot_start(stage_text(failure.stage, spec, failure.errnum));
  }
  return Child(std::move(state));
}

// ----------------------------------------------------------------------- run

// The loop of run(): pumps the pipes and watches the child until it has ended
// and its output is closed, or the deadline passes.
struct RunLoop {
  static Result<RunOutput> go(Child& child, std::string_view input, Clock::time_point deadline,
                              std::chrono::milliseconds timeout, const RunLimits& limits) {
    Child::State& state = *child.state_;
    for (UniqueFd* fd : {&state.stdin_fd, &state.stdout_fd, &state.stderr_fd}) {
      if (*fd) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }
    if (input.empty()) state.stdin_fd.reset();

    RunOutput output;
    OutputTail tail(limits.stderr_tail_bytes, limits.stderr_tail_lines);
    std::array<char, 65536> buffer;
    bool ended = false;

    for (;;) {
      if (!ended && state.wait_ended(Clock::now())) {
        // Reaping kills what the child left in its group, which closes the
        // pipe ends those strays held; what they wrote is still read below.
        output.status = state.reap();
        ended = true;
      }
      if (ended && !state.stdout_fd && !state.stderr_fd) break;

      std::vector<pollfd> entries;
      if (state.stdin_fd) entries.push_back({state.stdin_fd.get(), POLLOUT, 0});
      if (state.stdout_fd) entries.push_back({state.stdout_fd.get(), POLLIN, 0});
      if (state.stderr_fd) entries.push_back({state.stderr_fd.get(), POLLIN, 0});
      if (!ended && state.exit_fd) entries.push_back({state.exit_fd.get(), POLLIN, 0});

      int wait_ms = milliseconds_until(deadline);
      if (wait_ms == 0) {
        // Ended but a pipe is still held open by something outside the
        // group: the program itself finished, so answer what it wrote.
        if (ended) break;
        child.kill();
        return fail(
            fmt::format("{} did not finish within {} s", state.name, seconds_text(timeout)));
      }
      if (!ended && !state.exit_fd) wait_ms = std::min(wait_ms, 10);
      const int ready = ::poll(entries.data(), entries.size(), wait_ms);
      if (ready < 0 && errno != EINTR) {
        const int poll_errno = errno;
        child.kill();
        return fail(fmt::format("Could not watch {}: {}.", state.name, errno_text(poll_errno)));
      }
      if (ready <= 0) continue;

      for (const pollfd& entry : entries) {
        if (entry.revents == 0) continue;
        if (entry.fd == state.stdin_fd.get()) {
          const ssize_t n = ::write(entry.fd, input.data(), input.size());
          if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
          // EPIPE: the child stopped reading; what it read is all it gets.
          if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) state.stdin_fd.reset();
        } else if (entry.fd == state.stdout_fd.get() || entry.fd == state.stderr_fd.get()) {
          const bool is_stdout = entry.fd == state.stdout_fd.get();
          const ssize_t n = ::read(entry.fd, buffer.data(), buffer.size());
          if (n > 0) {
            const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
            if (is_stdout) {
              // Keep reading past the bound so the child is never blocked
              // on a full pipe; the excess is thrown away.
              const std::size_t room = limits.stdout_max_bytes - output.stdout_bytes.size();
              if (chunk.size() > room) output.stdout_truncated = true;
              output.stdout_bytes.append(chunk.substr(0, room));
            } else {
              tail.append(chunk);
            }
          } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            (is_stdout ? state.stdout_fd : state.stderr_fd).reset();
          }
        }
      }
    }
    output.stderr_tail = tail.text();
    return output;
  }
};

Result<RunOutput> run(const ProcessSpec& spec, std::string_view stdin_bytes,
                      std::chrono::milliseconds timeout, const RunLimits& limits) {
  const auto deadline = Clock::now() + timeout;
  ProcessSpec effective = spec;
  if (!stdin_bytes.empty()) effective.stdin_mode = StreamMode::pipe;
  auto child = Child::spawn(effective);
  if (!child) return child.error();
  try {
    return RunLoop::go(*child, stdin_bytes, deadline, timeout, limits);
  } catch (const std::exception& exception) {
    // Child's destructor has not run yet here; end it now so the error
    // answers only once the group is gone.
    child->kill();
    return fail(fmt::format("Could not run {}: {}.", child->name(), exception.what()));
  }
}

void ignore_sigpipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

Result<fs::path> find_executable(std::string_view name, std::string_view search_path) {
  auto runnable = [](const fs::path& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0;
  };
  const auto not_found = [&] { return fail(fmt::format("{} was not found on the PATH.", name)); };
  if (name.empty()) return not_found();
  if (name.find('/') != std::string_view::npos) {
    fs::path candidate{std::string(name)};
    if (runnable(candidate)) return candidate;
    return not_found();
  }
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(start, end - start);
    if (!folder.empty()) {
      fs::path candidate = fs::path(std::string(folder)) / std::string(name);
      if (runnable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return not_found();
}

Result<fs::path> find_executable(std::string_view name) {
  const char* path = ::getenv("PATH");
  return find_executable(name, path != nullptr ? path : "");
}

std::vector<std::string> process_stat_fields(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string line;
  std::getline(in, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> fields;
  std::istringstream rest(line.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(std::move(field));
  return fields;
}

}  // namespace quorvane_base
