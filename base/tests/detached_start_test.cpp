// A detached child outlives its starter: it is nobody's child here, lives in
// a session of its own and keeps no descriptor but the standard streams.

#include "base/detached_start.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/tests/temp_folder.hpp"

namespace quorvane_base {
namespace {

namespace fs = std::filesystem;

// The pid a script wrote to `file`, waiting up to five seconds for it.
pid_t wait_for_pid(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

std::string status_field(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return {};
}

TEST(DetachedStart, the_child_is_in_its_own_session_and_keeps_only_the_standard_streams) {
  testing::TempFolder folder;
  // A descriptor opened without close-on-exec, as other parts of a program may.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const fs::path pid_file = folder / "pid";
  auto started = start_detached("/bin/sh", {"-c", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\" && exec sleep 30",
                                            "sh", pid_file.string()});
  ::close(leaked);
  ASSERT_TRUE(started.ok()) << started.message();
  const pid_t pid = wait_for_pid(pid_file);
  ASSERT_GT(pid, 0);
  // Give the shell a moment to become sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_NE(::getsid(pid), ::getsid(0));
  EXPECT_NE(std::stoi(status_field(pid, "PPid")), ::getpid());
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // not ours to reap
  std::set<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(entry.path().filename().string());
  }
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  ::kill(pid, SIGKILL);
}

TEST(DetachedStart, a_program_that_cannot_run_is_reported) {
  auto started = start_detached("/nonexistent/program", {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.message(), "could not start /nonexistent/program: No such file or directory");
}

}  // namespace
}  // namespace quorvane_base
