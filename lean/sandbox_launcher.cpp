// quorvane-sandbox: the last step into the sandbox. Started by bwrap as
//
//   quorvane-sandbox [--run FOLDER]… [--memory BYTES] [--processes COUNT]
//                    [--cpu SECONDS] -- PROGRAM [ARGUMENT]…
//
// it sets the given resource limits, no_new_privs, a Landlock rule set under
// which programs may be started only from beneath the given folders (and the
// system's program loader, which every dynamically linked program needs), and
// a seccomp filter that refuses starting a program from a descriptor (memfd
// code has no path for Landlock to judge), executable memfds and new user
// namespaces; then it becomes PROGRAM. On a system without Landlock it refuses to run anything: the
// folder rules of bwrap alone would let a text start any program it finds.
//
// It starts once in every sandboxed run, so on x86-64 and AArch64 it is
// built without the C library (QUORVANE_SANDBOX_BARE): an entry point and
// system calls of its own, and nothing else runs before `launch`. The C
// library's start (probing the processor, thread-local storage, its
// relocations) and the C++ runtime's would cost each run more than the work
// below. It allocates nothing; other builds (sanitized ones, other
// processors) use the C library's `syscall` and `main` for the same code.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/memfd.h>
#include <linux/prctl.h>
#include <linux/resource.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

#ifndef QUORVANE_SANDBOX_BARE
#include <unistd.h>
#endif

// A memfd sealed against execution (Linux 6.3); older headers lack the name.
#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif

namespace {

#ifdef QUORVANE_SANDBOX_BARE

// A system call; a failure is returned as -errno. Unused arguments are
// passed as 0, as prctl requires of them.
long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
#if defined(__x86_64__)
  long result;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  return x0;
#else
#error "the bare launcher knows no system calls for this processor"
#endif
}

#else

long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  const long result = ::syscall(number, a, b, c, d, e);
  return result == -1 ? -errno : result;
}

#endif

bool same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Text is gathered into one buffer and written in one call. Declared as
// `Message m;`, never `Message()`: that would zero the buffer first, a call
// to memset, which the bare build does not have.
struct Message {
  char text[1024];
  std::size_t size = 0;

  Message& operator<<(const char* part) {
    while (*part != '\0' && size < sizeof text) text[size++] = *part++;
    return *this;
  }
  Message& operator<<(long number) {
    char digits[24];
    int count = 0;
    unsigned long rest = number < 0 ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (number < 0) *this << "-";
    while (count > 0 && size < sizeof text) text[size++] = digits[--count];
    return *this;
  }
  void write() { sys(SYS_write, 2, reinterpret_cast<long>(text), static_cast<long>(size)); }
};

// The C library's words for the errors these calls meet.
const char* error_text(long error) {
  switch (error) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EIO: return "Input/output error";
    case E2BIG: return "Argument list too long";
    case ENOEXEC: return "Exec format error";
    case EBADF: return "Bad file descriptor";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EFAULT: return "Bad address";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case ENFILE: return "Too many open files in system";
    case EMFILE: return "Too many open files";
    case ETXTBSY: return "Text file busy";
    case ENAMETOOLONG: return "File name too long";
    case ENOSYS: return "Function not implemented";
    case ELOOP: return "Too many levels of symbolic links";
    case EOPNOTSUPP: return "Operation not supported";
    case ELIBBAD: return "Accessing a corrupted shared library";
    default: return nullptr;
  }
}

void say_error(Message& message, long error) {
  if (const char* text = error_text(error)) {
    message << text;
  } else {
    message << "error " << error;
  }
}

int refuse(const char* what, long error) {
  Message message;
  message << "quorvane-sandbox: " << what << ": ";
  say_error(message, error);
  (message << "\n").write();
  return 126;
}

void allow_beneath(long ruleset, const char* path) {
  const long fd = sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
  rule.parent_fd = static_cast<int>(fd);
  sys(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, reinterpret_cast<long>(&rule), 0);
  sys(SYS_close, fd);
}

// A whole number, or -1.
long number(const char* text) {
  long value = 0;
  if (*text == '\0') return -1;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || value > (1L << 50)) return -1;
    value = value * 10 + (*text - '0');
  }
  return value;
}

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif

// Refused with EPERM: execveat of a descriptor itself (AT_EMPTY_PATH, how
// memfd code is started), memfd_create unless the memfd is sealed against
// execution, and unshare or clone asking for a new user namespace (in which
// the sandbox's own limits and rules could be undone). clone3 passes its
// flags in memory a filter cannot read: it answers ENOSYS, and the C library
// falls back to clone. System calls of another processor mode (x32, i386)
// are refused whole.
int refuse_escapes() {
  constexpr unsigned kErrno = SECCOMP_RET_ERRNO | EPERM;
  constexpr unsigned kNoSys = SECCOMP_RET_ERRNO | ENOSYS;
  constexpr unsigned kNr = offsetof(seccomp_data, nr);
  constexpr unsigned kArg0 = offsetof(seccomp_data, args[0]);
  constexpr unsigned kArg1 = offsetof(seccomp_data, args[1]);
  constexpr unsigned kArg4 = offsetof(seccomp_data, args[4]);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kErrno),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNr),
#if defined(__x86_64__)
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),  // x32
      BPF_STMT(BPF_RET | BPF_K, kErrno),
#else
      BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg4),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 13, 14),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_memfd_create, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg1),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MFD_NOEXEC_SEAL, 10, 9),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg0),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 5, 6),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 5),
      BPF_STMT(BPF_RET | BPF_K, kNoSys),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
      BPF_STMT(BPF_RET | BPF_K, kErrno),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  const long set = sys(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, reinterpret_cast<long>(&program));
  return set < 0 ? static_cast<int>(-set) : 0;
}

int launch(int argc, char** argv, char** environment) {
  int at = 1;
  for (; at < argc; ++at) {
    if (same(argv[at], "--")) break;
    if ((same(argv[at], "--run") || same(argv[at], "--memory") || same(argv[at], "--processes") ||
         same(argv[at], "--cpu")) && at + 1 < argc && (same(argv[at], "--run") || number(argv[at + 1]) >= 0)) {
      ++at;
      continue;
    }
    Message message;
    (message << "quorvane-sandbox: usage: quorvane-sandbox [--run FOLDER]... [--memory BYTES] [--processes COUNT] "
                "[--cpu SECONDS] -- PROGRAM [ARGUMENT]...\n").write();
    return 64;
  }
  if (at + 1 >= argc) {
    Message message;
    (message << "quorvane-sandbox: no program was given\n").write();
    return 64;
  }

  for (int i = 1; i < at; i += 2) {
    const int resource = same(argv[i], "--memory")      ? RLIMIT_AS
                         : same(argv[i], "--processes") ? RLIMIT_NPROC
                         : same(argv[i], "--cpu")       ? RLIMIT_CPU
                                                        : -1;
    if (resource < 0) continue;
    const long value = number(argv[i + 1]);
    rlimit64 limit{static_cast<unsigned long long>(value), static_cast<unsigned long long>(value)};
    // Processor time: the soft limit sends SIGXCPU, which ends the program
    // and names the cause; the hard one, a second later, is SIGKILL.
    if (resource == RLIMIT_CPU) limit.rlim_max = limit.rlim_cur + 1;
    if (const long set = sys(SYS_prlimit64, 0, resource, reinterpret_cast<long>(&limit), 0); set != 0) {
      return refuse("cannot set a resource limit", -set);
    }
  }
  if (const long set = sys(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0); set != 0) {
    return refuse("cannot set no_new_privs", -set);
  }
  const long abi = sys(SYS_landlock_create_ruleset, 0, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) {
    Message message;
    message << "quorvane-sandbox: this system has no Landlock (";
    say_error(message, abi < 0 ? -abi : EOPNOTSUPP);
    (message << "), so Lean from outside the pack is not run\n").write();
    return 126;
  }
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_EXECUTE;
  const long ruleset = sys(SYS_landlock_create_ruleset, reinterpret_cast<long>(&attributes), sizeof attributes, 0);
  if (ruleset < 0) return refuse("cannot make a Landlock rule set", -ruleset);
  for (int i = 1; i < at; i += 2) {
    if (same(argv[i], "--run")) allow_beneath(ruleset, argv[i + 1]);
  }
  // The program loaders of the usual systems; those that are missing here
  // are skipped.
  for (const char* loader : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1", "/lib/ld-linux-x86-64.so.2",
                             "/lib/ld-linux.so.2", "/lib/ld-musl-x86_64.so.1"}) {
    allow_beneath(ruleset, loader);
  }
  if (const long enforced = sys(SYS_landlock_restrict_self, ruleset, 0); enforced != 0) {
    return refuse("cannot enforce the Landlock rule set", -enforced);
  }
  sys(SYS_close, ruleset);
  if (const int error = refuse_escapes(); error != 0) return refuse("cannot set the seccomp filter", error);

  // bwrap sets PWD; the program gets only the environment it was given.
  char** kept = environment;
  for (char** entry = environment; *entry != nullptr; ++entry) {
    const char* text = *entry;
    if (!(text[0] == 'P' && text[1] == 'W' && text[2] == 'D' && text[3] == '=')) *kept++ = *entry;
  }
  *kept = nullptr;
  const long error = -sys(SYS_execve, reinterpret_cast<long>(argv[at + 1]), reinterpret_cast<long>(argv + at + 1),
                          reinterpret_cast<long>(environment));
  Message message;
  message << "quorvane-sandbox: cannot start " << argv[at + 1] << ": ";
  say_error(message, error);
  (message << "\n").write();
  return 127;
}

}  // namespace

#ifdef QUORVANE_SANDBOX_BARE

// The kernel starts the program here, with the stack holding the argument
// count, the arguments, a null, the environment and a null.
extern "C" [[noreturn]] __attribute__((used)) void quorvane_sandbox_start(long* stack) {
  const int argc = static_cast<int>(stack[0]);
  char** argv = reinterpret_cast<char**>(stack + 1);
  const int status = launch(argc, argv, argv + argc + 1);
  for (;;) sys(SYS_exit_group, status);
}

#if defined(__x86_64__)
__asm__(".text\n.globl _start\n_start:\n  xor %ebp, %ebp\n  mov %rsp, %rdi\n  and $-16, %rsp\n  call quorvane_sandbox_start\n  hlt\n");
#elif defined(__aarch64__)
__asm__(".text\n.globl _start\n_start:\n  mov x29, #0\n  mov x30, #0\n  mov x0, sp\n  bl quorvane_sandbox_start\n");
#endif

#else

int main(int argc, char** argv, char** environment) { return launch(argc, argv, environment); }

#endif
