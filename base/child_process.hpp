#pragma once
// Child processes that never outlive the program: an explicit environment,
// close-on-exec pipes, bounded output, bounded waits, and kill-and-reap of the
// child's whole process group on every path.
//
// Every child leads a process group of its own and is started with
// PR_SET_PDEATHSIG(SIGKILL), so it is killed when the program ends, even by
// SIGKILL. Linux sends that signal when the *thread* that spawned the child
// ends, not the process: spawn a long-lived child (a language server, an
// engine) only from a thread that lives as long as the child, such as the
// runtime's threads or the blocking pool, never from a short-lived own thread.
//
// When a child exits, whatever it left running in its process group is killed
// with SIGKILL before the child is reaped: helpers of a finished program are
// strays. A program that moves itself into another group or session (setsid)
// is out of reach of that rule, though not of the death signal.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_base {

// Where one of the child's standard streams goes.
enum class StreamMode {
  pipe,  // a pipe whose other end the parent holds
  null,  // /dev/null
};

// What to start and how.
struct ProcessSpec {
  // The executable's path; no PATH search happens here (see find_executable).
  std::filesystem::path program;
  // Arguments after argv[0], which is `program` itself.
  std::vector<std::string> args;
  // The child's whole environment: nothing of the parent's is passed on.
  Environment environment;
  // The child's working folder; empty keeps the parent's.
  std::filesystem::path working_dir;
  StreamMode stdin_mode = StreamMode::null;
  StreamMode stdout_mode = StreamMode::pipe;
  StreamMode stderr_mode = StreamMode::pipe;
  // How long kill() waits between SIGTERM and SIGKILL to the group.
  std::chrono::milliseconds kill_grace{1000};
};

// How a reaped child ended.
struct ExitStatus {
  int code = -1;   // the exit status, when it exited
  int signal = 0;  // the signal that ended it, else 0

  bool exited() const { return signal == 0; }
  bool success() const { return signal == 0 && code == 0; }
  // "exited with status 3" or "was ended by signal 9 (Killed)".
  std::string describe() const;
};

// The last part of a stream (standard error, usually): at most `max_bytes`
// bytes and `max_lines` lines, starting at a line's start when older text was
// dropped. Not synchronised: one reader appends.
class OutputTail {
 public:
  OutputTail(std::size_t max_bytes, std::size_t max_lines);
  void append(std::string_view bytes);
  std::string text() const;

 private:
  std::string buffer_;
  std::size_t max_bytes_;
  std::size_t max_lines_;
};

// A running child. The destructor kills its group (SIGTERM, the grace, then
// SIGKILL) and reaps it unless it was already reaped. kill(), wait_for() and
// try_wait() may be called from different threads; the descriptors are not
// synchronised: hand them to their readers before those start, and stop the
// readers (or let them own their descriptor through take_*) before the Child
// goes.
class Child {
 public:
  // Starts the child; fails with "Could not start {program}: {reason}.".
  static Result<Child> spawn(const ProcessSpec& spec);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  pid_t pid() const;
  // The program's file name, for messages.
  const std::string& name() const;

  // The parent's ends of the pipes, -1 when not piped or already taken.
  int stdin_fd() const;
  int stdout_fd() const;
  int stderr_fd() const;
  // Hands a pipe end to its reader or writer, which then owns it.
  UniqueFd take_stdin();
  UniqueFd take_stdout();
  UniqueFd take_stderr();
  // Closes the child's standard input (end of input for the child).
  void close_stdin();

  // The status when the child has ended (it is then reaped), without waiting.
  std::optional<ExitStatus> try_wait();
  // Waits up to `timeout` for the child to end, then reaps it; fails with
  // "{name} did not finish within {} s" and leaves the child running.
  Result<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Ends the child's group (SIGTERM, the grace, SIGKILL) and reaps the child.
  ExitStatus kill();

 private:
  struct State;
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend struct RunLoop;
};

// Bounds of run()'s collected output.
struct RunLimits {
  std::size_t stdout_max_bytes = std::size_t{32} << 20;
  std::size_t stderr_tail_bytes = std::size_t{16} << 10;
  std::size_t stderr_tail_lines = 200;
};

// What run() collected.
struct RunOutput {
  ExitStatus status;
  std::string stdout_bytes;       // the first stdout_max_bytes bytes
  bool stdout_truncated = false;  // more was written and thrown away
  std::string stderr_tail;
};

// Runs a child to its end: writes `stdin_bytes` (its standard input is piped
// when they are not empty), collects standard output and a tail of standard
// error within `limits`, and waits at most `timeout`. On time-out the group is
// ended and reaped and the error is "{name} did not finish within {} s". The
// child is reaped on every path, exceptions included.
Result<RunOutput> run(const ProcessSpec& spec, std::string_view stdin_bytes,
                      std::chrono::milliseconds timeout, const RunLimits& limits = {});

// Ignores SIGPIPE for the whole process, so a write to a child that has gone
// fails with EPIPE instead of ending the program. Call once at start.
void ignore_sigpipe();

// The executable `name` in the colon-separated folder list `search_path`
// (empty entries are skipped, not taken as the current folder); a name with a
// slash is checked as it stands. Fails with "{name} was not found on the PATH.".
Result<std::filesystem::path> find_executable(std::string_view name, std::string_view search_path);
// The same, on this process's PATH.
Result<std::filesystem::path> find_executable(std::string_view name);

// The fields of /proc/PID/stat after the command's name, the state first
// (field 3, so field N is at N - 3); none when the process is gone or the
// line cannot be read. The name may hold blanks and parentheses, so the
// fields are counted from the last ')'.
std::vector<std::string> process_stat_fields(pid_t pid);

}  // namespace quorvane_base
