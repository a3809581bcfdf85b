#include "base/child_process.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::read_text;
using testing::TempFolder;

// A wait for something another process does, bounded so a fault fails the
// test instead of hanging it; it normally ends within milliseconds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Gone, or a zombie waiting for whichever process inherited it: either way
// no longer running.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close_paren = line.rfind(')');
  return close_paren == std::string::npos || line.size() < close_paren + 3 ||
         line[close_paren + 2] == 'Z' || line[close_paren + 2] == 'X';
}

// True when this process has a child that ended but was never reaped.
bool has_unreaped_child() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) > 0;
}

ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  return spec;
}

// One line from a pipe, waiting at most `bound` for it.
std::string read_line(int fd, std::chrono::milliseconds bound = 5000ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10) <= 0) continue;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override { ignore_sigpipe(); }
};

TEST_F(ChildProcess, explicit_environment_is_all_the_child_sees) {
  ::setenv("QUORVANE_SHOULD_NOT_LEAK", "1", 1);
  ProcessSpec spec;
  spec.program = "/usr/bin/env";
  spec.environment = {{"B", "two words"}, {"A", "1"}, {"EMPTY", ""}};
  auto ran = run(spec, "", 5s);
  ::unsetenv("QUORVANE_SHOULD_NOT_LEAK");
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_EQ(ran->stdout_bytes, "A=1\nB=two words\nEMPTY=\n");
  EXPECT_TRUE(ran->status.success());
}

TEST_F(ChildProcess, run_answers_how_the_child_ended) {
  struct Case {
    const char* script;
    int code;
    int signal;
    const char* described;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, "exited with status 0"},
      {"exit 3", 3, 0, "exited with status 3"},
      {"kill -TERM $$", -1, SIGTERM, "was ended by signal 15 (Terminated)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto ran = run(shell(c.script), "", 5s);
    ASSERT_TRUE(ran.ok()) << ran.message();
    EXPECT_EQ(ran->status.code, c.code);
    EXPECT_EQ(ran->status.signal, c.signal);
    EXPECT_EQ(ran->status.describe(), c.described);
  }
}

TEST_F(ChildProcess, input_and_output_flow_together_without_blocking) {
  // Four megabytes each way: more than both pipe buffers, so writing all
  // input before reading any output would deadlock.
  std::string input(4 << 20, 'x');
  for (std::size_t i = 0; i < input.size(); i += 4096) input[i] = static_cast<char>('a' + i % 26);
  ProcessSpec spec;
  spec.program = "/bin/cat";
  auto ran = run(spec, input, 10s);
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_EQ(ran->stdout_bytes.size(), input.size());
  EXPECT_TRUE(ran->stdout_bytes == input);
}

TEST_F(ChildProcess, child_that_stops_reading_its_input_is_not_an_error) {
  auto ran = run(shell("read first; echo \"$first\""), "one\n" + std::string(1 << 20, 'y'), 5s);
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_EQ(ran->stdout_bytes, "one\n");
  EXPECT_TRUE(ran->status.success());
}

TEST_F(ChildProcess, stdout_is_capped_and_the_rest_drained) {
  auto ran =
      run(shell("head -c 300000 /dev/zero; echo done >&2"), "", 5s, {.stdout_max_bytes = 1000});
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_EQ(ran->stdout_bytes, std::string(1000, '\0'));
  EXPECT_TRUE(ran->stdout_truncated);
  EXPECT_TRUE(ran->status.success());  // it was never blocked on a full pipe
  EXPECT_EQ(ran->stderr_tail, "done\n");
}

TEST_F(ChildProcess, stderr_keeps_only_its_tail) {
  auto ran = run(shell("i=1; while [ $i -le 2000 ]; do echo \"line $i\" >&2; i=$((i+1)); done"), "",
                 10s, {.stderr_tail_bytes = 1024, .stderr_tail_lines = 3});
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_EQ(ran->stderr_tail, "line 1998\nline 1999\nline 2000\n");
}

TEST(OutputTail, keeps_whole_last_lines_within_its_bounds) {
  struct Case {
    const char* label;
    std::size_t max_bytes;
    std::size_t max_lines;
    std::vector<std::string> writes;
    std::string tail;
  };
  const Case cases[] = {
      {"everything fits", 100, 10, {"a\n", "b\n"}, "a\nb\n"},
      {"line bound", 100, 2, {"a\nb\n", "c\nd"}, "c\nd"},
      {"byte bound starts at a whole line", 8, 10, {"first\nsecond\nthird\n"}, "third\n"},
      {"byte bound that falls on a line start", 6, 10, {"ab\ncd\nef\n"}, "cd\nef\n"},
      {"one long line is cut, not emptied", 4, 10, {"abcdefgh\n"}, "fgh\n"},
      {"many small writes", 6, 10, std::vector<std::string>(5000, "xy\n"), "xy\nxy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OutputTail tail(c.max_bytes, c.max_lines);
    for (const auto& piece : c.writes) tail.append(piece);
    EXPECT_EQ(tail.text(), c.tail);
  }
}

TEST_F(ChildProcess, timeout_kills_the_whole_group_and_reaps) {
  TempFolder folder;
  // The shell and its background sleep both ignore SIGTERM, so only the
  // SIGKILL after the grace ends them; the sleep is a grandchild.
  ProcessSpec spec = shell("trap '' TERM; sleep 100 & echo $! > " + (folder / "pid").string() +
                           "; echo started; wait");
  spec.kill_grace = 50ms;
  auto ran = run(spec, "", 300ms);
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.message(), "sh did not finish within 0.3 s");

  const pid_t grandchild = std::stoi(read_text(folder / "pid"));
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
  EXPECT_FALSE(has_unreaped_child());
}

TEST_F(ChildProcess, leftovers_in_the_group_are_killed_when_the_child_exits) {
  TempFolder folder;
  // The stray keeps the output pipe open; run must not wait for it.
  auto ran =
      run(shell("sleep 100 & echo $! > " + (folder / "pid").string() + "; echo bye"), "", 5s);
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_EQ(ran->stdout_bytes, "bye\n");
  const pid_t stray = std::stoi(read_text(folder / "pid"));
  EXPECT_TRUE(eventually([&] { return process_ended(stray); }));
}

TEST_F(ChildProcess, child_handle_waits_with_a_bound_and_kills_its_group) {
  ProcessSpec spec = shell("sleep 100 & echo $!; wait");
  spec.kill_grace = 50ms;
  auto child = Child::spawn(spec);
  ASSERT_TRUE(child.ok()) << child.message();
  const pid_t grandchild = std::stoi(read_line(child->stdout_fd()));

  auto waited = child->wait_for(20ms);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.message(), "sh did not finish within 0.02 s");
  EXPECT_EQ(::kill(child->pid(), 0), 0) << "a bounded wait must not end the child";

  const ExitStatus status = child->kill();
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
  EXPECT_FALSE(has_unreaped_child());
  EXPECT_EQ(child->kill().signal, SIGTERM) << "a second kill answers the same status";
}

TEST_F(ChildProcess, dropping_the_handle_kills_and_reaps) {
  pid_t pid = 0;
  {
    auto child = Child::spawn(shell("exec sleep 100"));
    ASSERT_TRUE(child.ok()) << child.message();
    pid = child->pid();
  }
  EXPECT_TRUE(process_ended(pid));
  EXPECT_FALSE(has_unreaped_child());
}

TEST_F(ChildProcess, child_dies_when_its_parent_dies) {
  ProcessSpec spec;
  spec.program = QUORVANE_BASE_TEST_HELPER;
  spec.args = {"spawn-sleeper"};
  auto helper = Child::spawn(spec);
  ASSERT_TRUE(helper.ok()) << helper.message();
  const std::string line = read_line(helper->stdout_fd());
  ASSERT_FALSE(line.empty()) << "the helper printed no pid";
  const pid_t sleeper = std::stoi(line);
  ASSERT_FALSE(process_ended(sleeper));

  // Only the helper is killed: the sleeper leads its own group, so nothing
  // but its death signal can end it.
  ASSERT_EQ(::kill(helper->pid(), SIGKILL), 0);
  auto waited = helper->wait_for(5s);
  ASSERT_TRUE(waited.ok()) << waited.message();
  EXPECT_EQ(waited->signal, SIGKILL);
  EXPECT_TRUE(eventually([&] { return process_ended(sleeper); }));
}

TEST_F(ChildProcess, no_descriptor_leaks_into_the_child) {
  // Descriptors opened elsewhere in the program without O_CLOEXEC.
  const int stray_file = ::open("/dev/null", O_RDONLY);
  int stray_pipe[2];
  ASSERT_EQ(::pipe(stray_pipe), 0);

  ProcessSpec spec;
  spec.program = "/bin/ls";
  spec.args = {"/proc/self/fd"};
  spec.stdin_mode = StreamMode::pipe;
  auto ran = run(spec, "", 5s);
  ::close(stray_file);
  ::close(stray_pipe[0]);
  ::close(stray_pipe[1]);
  ASSERT_TRUE(ran.ok()) << ran.message();
  // 0, 1 and 2, and 3: the descriptor ls opened to list the folder.
  EXPECT_EQ(ran->stdout_bytes, "0\n1\n2\n3\n");
}

TEST_F(ChildProcess, failure_to_start_is_an_error_that_says_why) {
  struct Case {
    const char* label;
    ProcessSpec spec;
    const char* message;
  };
  ProcessSpec missing;
  missing.program = "/nonexistent/lake";
  TempFolder folder;
  testing::write_text(folder / "plain.txt", "not a program");
  ProcessSpec not_executable;
  not_executable.program = folder / "plain.txt";
  ProcessSpec no_folder;
  no_folder.program = "/bin/true";
  no_folder.working_dir = "/nonexistent/project";
  ProcessSpec bad_variable;
  bad_variable.program = "/bin/true";
  bad_variable.environment = {{"A=B", "c"}};
  const Case cases[] = {
      {"missing program", missing, "Could not start lake: No such file or directory."},
      {"not executable", not_executable, "Could not start plain.txt: Permission denied."},
      {"missing folder", no_folder,
       "Could not start true: the folder /nonexistent/project could not be entered: No such file "
       "or "
       "directory."},
      {"bad variable name", bad_variable,
       "Could not start true: the environment variable name \"A=B\" is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto child = Child::spawn(c.spec);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.message(), c.message);
  }
  EXPECT_FALSE(has_unreaped_child());
}

TEST_F(ChildProcess, child_starts_with_default_signals_and_leads_its_group) {
  // The program ignores SIGPIPE (SetUp), catches SIGUSR1 and, on this
  // thread, blocks SIGUSR2: none of that reaches the child.
  struct sigaction caught {};
  caught.sa_handler = [](int) {};
  struct sigaction previous_usr1 {};
  ASSERT_EQ(::sigaction(SIGUSR1, &caught, &previous_usr1), 0);
  sigset_t usr2;
  ::sigemptyset(&usr2);
  ::sigaddset(&usr2, SIGUSR2);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, &before), 0);

  ProcessSpec spec;
  spec.program = "/bin/grep";
  spec.args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
  auto child = Child::spawn(spec);
  sigset_t after;
  ::pthread_sigmask(SIG_SETMASK, &before, &after);
  ::sigaction(SIGUSR1, &previous_usr1, nullptr);
  ASSERT_TRUE(child.ok()) << child.message();
  EXPECT_EQ(::getpgid(child->pid()), child->pid()) << "the group exists once spawn returns";
  EXPECT_EQ(::sigismember(&after, SIGUSR2), 1) << "the caller's mask is given back";
  EXPECT_EQ(::sigismember(&after, SIGTERM), 0) << "the caller's mask is given back";

  const std::string blocked = read_line(child->stdout_fd());
  const std::string ignored = read_line(child->stdout_fd());
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
  EXPECT_EQ(ignored, "SigIgn:\t0000000000000000");
  auto waited = child->wait_for(5s);
  ASSERT_TRUE(waited.ok()) << waited.message();
  EXPECT_TRUE(waited->success());
}

TEST_F(ChildProcess, children_started_from_several_threads_at_once_each_run_their_own) {
  // Each start has its own stack and descriptors while it runs: a start that
  // shared them with another would run the wrong program, with the wrong
  // arguments, or hand it the other's pipes.
  constexpr int kThreads = 4;
  constexpr int kStarts = 20;
  std::vector<std::string> faults[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      for (int i = 0; i < kStarts; ++i) {
        const std::string word = "thread" + std::to_string(t) + "-start" + std::to_string(i);
        ProcessSpec spec;
        spec.program = t % 2 == 0 ? "/bin/echo" : "/bin/cat";
        if (t % 2 == 0) spec.args = {word};
        auto ran = run(spec, t % 2 == 0 ? "" : word + "\n", 10s);
        if (!ran.ok()) {
          faults[t].push_back(ran.message());
        } else if (ran->stdout_bytes != word + "\n" || !ran->status.success()) {
          faults[t].push_back(word + ": " + ran->stdout_bytes);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(faults[t].empty()) << faults[t].front();
  EXPECT_FALSE(has_unreaped_child());
}

TEST(FindExecutable, searches_the_folder_list_in_order) {
  TempFolder folder;
  fs::create_directory(folder / "first");
  fs::create_directory(folder / "second");
  testing::write_text(folder / "first" / "tool", "not executable");
  testing::write_text(folder / "second" / "tool", "#!/bin/sh\n");
  fs::permissions(folder / "second" / "tool", fs::perms::owner_all);
  fs::create_directory(folder / "second" / "dir");  // a folder is never the answer
  const std::string list = ":" + (folder / "first").string() + "::" + (folder / "second").string();

  EXPECT_EQ(*find_executable("tool", list), folder / "second" / "tool");
  EXPECT_EQ(find_executable("dir", list).message(), "dir was not found on the PATH.");
  EXPECT_EQ(find_executable("tool", "").message(), "tool was not found on the PATH.");
  EXPECT_EQ(*find_executable((folder / "second" / "tool").string(), ""),
            folder / "second" / "tool");
  EXPECT_FALSE(find_executable((folder / "first" / "tool").string(), list).ok());
}

}  // namespace
}  // namespace quorvane_base
