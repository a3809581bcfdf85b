// A program for the child-process tests. "spawn-sleeper" starts a long sleep
// through the library, prints the sleeper's pid and then waits to be killed,
// so a test can kill this program and check that the sleeper goes with it.

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "base/child_process.hpp"

using namespace quorvane_base;

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "spawn-sleeper") {
    ProcessSpec spec;
    spec.program = "/bin/sleep";
    spec.args = {"1000"};
    spec.stdout_mode = StreamMode::null;
    spec.stderr_mode = StreamMode::null;
    auto sleeper = Child::spawn(spec);
    if (!sleeper) {
      std::fprintf(stderr, "%s\n", sleeper.message().c_str());
      return 2;
    }
    std::printf("%d\n", static_cast<int>(sleeper->pid()));
    std::fflush(stdout);
    for (;;) ::pause();
  }
  std::fprintf(stderr, "usage: %s spawn-sleeper\n", argv[0]);
  return 2;
}
