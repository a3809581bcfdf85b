#include "base/detached_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace quorvane_base {

namespace {

// What the grandchild writes back before it execs: nothing on success (the
// report pipe closes on exec), else the errno of the step that failed.
struct Report {
  int errnum = 0;
};

void write_report(int fd, const Report& report) {
  const char* bytes = reinterpret_cast<const char*>(&report);
  std::size_t left = sizeof report;
  while (left > 0) {
    ssize_t n = ::write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_detached(const char* program, char* const* argv, int report_fd) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  // Only the standard streams go on; the report pipe closes on exec.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(program, argv, environ);
  write_report(report_fd, Report{errno});
  ::_exit(127);
}

}  // namespace

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Everything the children need is built before fork: they may not allocate.
  const std::string program_text = program.string();
  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(program_text);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(fmt::format("could not start {}: {}", program_text, errno_text(errno)));
  UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);

  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t middle = ::fork();
  if (middle == 0) {
    // The middle child leaves the program's session and process group, starts
    // the real child and ends at once, so the real child is adopted by init
    // (or the nearest subreaper) and never becomes the program's zombie.
    ::close(report_read.get());
    if (::setsid() < 0) {
      write_report(report_write.get(), Report{errno});
      ::_exit(127);
    }
    const pid_t grandchild = ::fork();
    if (grandchild == 0) run_detached(argv[0], argv.data(), report_write.get());
    if (grandchild < 0) {
      write_report(report_write.get(), Report{errno});
      ::_exit(127);
    }
    ::_exit(0);
  }
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (middle < 0) return fail(fmt::format("could not start {}: {}", program_text, errno_text(fork_errno)));
  report_write.reset();

  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The grandchild holds the pipe's write end until exec: end of file here
  // means it runs the program; a report means a step failed.
  Report report;
  std::size_t got = 0;
  while (got < sizeof report) {
    ssize_t n = ::read(report_read.get(), reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof report) return fail(fmt::format("could not start {}: {}", program_text, errno_text(report.errnum)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(fmt::format("could not start {}: its starter did not finish", program_text));
  }
  return {};
}

}  // namespace quorvane_base
