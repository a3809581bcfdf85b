// quorvane-sandbox: the last step into the sandbox. Started by bwrap as
//
//   quorvane-sandbox [--run FOLDER]… -- PROGRAM [ARGUMENT]…
//
// it sets no_new_privs and a Landlock rule set under which programs may be
// started only from beneath the given folders (and the system's program
// loader, which every dynamically linked program needs), then becomes
// PROGRAM. On a system without Landlock it refuses to run anything: the
// folder rules of bwrap alone would let a text start any program it finds.

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int refuse(const char* what) {
  std::fprintf(stderr, "quorvane-sandbox: %s: %s\n", what, std::strerror(errno));
  return 126;
}

bool allow_beneath(int ruleset, const char* path) {
  const int fd = ::open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
  rule.parent_fd = fd;
  const long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  ::close(fd);
  return added == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> runnable;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string word = argv[at];
    if (word == "--") break;
    if (word == "--run" && at + 1 < argc) {
      runnable.push_back(argv[++at]);
      continue;
    }
    std::fprintf(stderr, "quorvane-sandbox: usage: quorvane-sandbox [--run FOLDER]... -- PROGRAM [ARGUMENT]...\n");
    return 64;
  }
  if (at + 1 >= argc) {
    std::fprintf(stderr, "quorvane-sandbox: no program was given\n");
    return 64;
  }

  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return refuse("cannot set no_new_privs");
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) {
    std::fprintf(stderr,
                 "quorvane-sandbox: this system has no Landlock (%s), so Lean from outside the pack is not run\n",
                 std::strerror(errno));
    return 126;
  }
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_EXECUTE;
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (ruleset < 0) return refuse("cannot make a Landlock rule set");
  for (const char* folder : runnable) allow_beneath(static_cast<int>(ruleset), folder);
  // The program loaders of the usual systems; those that are missing here
  // are skipped.
  for (const char* loader : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1", "/lib/ld-linux-x86-64.so.2",
                             "/lib/ld-linux.so.2", "/lib/ld-musl-x86_64.so.1"}) {
    allow_beneath(static_cast<int>(ruleset), loader);
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) return refuse("cannot enforce the Landlock rule set");
  ::close(static_cast<int>(ruleset));

  // bwrap sets PWD; the program gets only the environment it was given.
  ::unsetenv("PWD");
  ::execv(argv[at + 1], argv + at + 1);
  std::fprintf(stderr, "quorvane-sandbox: cannot start %s: %s\n", argv[at + 1], std::strerror(errno));
  return 127;
}
