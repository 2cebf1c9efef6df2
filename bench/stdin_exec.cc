// bench_stdin_exec INPUT [NAME=VALUE]... PROGRAM [ARG]...
//
// Replaces itself (exec, no fork) with PROGRAM, whose standard input is the
// file INPUT and whose environment is ours with each NAME=VALUE set. PROGRAM
// is a path; it is not looked up in PATH.
//
// hyperfine 1.15 gives every command /dev/null as standard input under
// --shell=none and has no --input option, while `vorn hook-idle` needs its
// hook input to take the paths worth timing. A shell would cost a lot more
// than this exec, and more variably. run.sh times this launcher in front of
// /bin/true as a control and subtracts it from every launched row.
//
// On x86-64 Linux it is built without the C library (a few kilobytes, no
// dynamic loader, no start-up code), so that its own exec costs as little as
// an exec can; elsewhere it falls back to an ordinary program.

#if defined(__x86_64__) && defined(__linux__) && defined(VORN_BENCH_NOLIBC)

namespace {

constexpr long kSysWrite = 1;
constexpr long kSysOpen = 2;
constexpr long kSysClose = 3;
constexpr long kSysDup2 = 33;
constexpr long kSysExecve = 59;
constexpr long kSysExitGroup = 231;
constexpr long kOpenReadOnlyCloexec = 02000000;  // O_RDONLY | O_CLOEXEC

// Room for the inherited environment plus the edits; the pages of this
// array are only touched as far as it is filled.
constexpr long kMaxEnv = 4096;
const char* g_env[kMaxEnv + 1];

long sys(long n, long a, long b = 0, long c = 0) {
  long r;
  asm volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}

long length(const char* s) {
  long n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

[[noreturn]] void die(const char* what, const char* arg) {
  const char* prefix = "bench_stdin_exec: ";
  sys(kSysWrite, 2, reinterpret_cast<long>(prefix), length(prefix));
  sys(kSysWrite, 2, reinterpret_cast<long>(what), length(what));
  sys(kSysWrite, 2, reinterpret_cast<long>(arg), length(arg));
  sys(kSysWrite, 2, reinterpret_cast<long>("\n"), 1);
  sys(kSysExitGroup, 127);
  __builtin_unreachable();
}

// The length of the name in "NAME=VALUE", or -1 when there is no '='.
long name_length(const char* assignment) {
  for (long i = 0; assignment[i] != '\0'; ++i)
    if (assignment[i] == '=') return i;
  return -1;
}

bool same_name(const char* entry, const char* assignment, long n) {
  for (long i = 0; i < n; ++i)
    if (entry[i] != assignment[i]) return false;
  return entry[n] == '=';
}

}  // namespace

extern "C" [[noreturn]] void bench_stdin_exec_start(long* stack) {
  const long argc = stack[0];
  char** argv = reinterpret_cast<char**>(stack + 1);
  char** envp = argv + argc + 1;
  if (argc < 3) die("usage: bench_stdin_exec INPUT [NAME=VALUE]... PROGRAM [ARG]...", "");

  long count = 0;
  for (; envp[count] != nullptr; ++count) {
    if (count == kMaxEnv) die("environment too large", "");
    g_env[count] = envp[count];
  }
  long first = 2;
  for (; first < argc; ++first) {
    const long n = name_length(argv[first]);
    if (n <= 0) break;
    long i = 0;
    while (i < count && !same_name(g_env[i], argv[first], n)) ++i;
    if (i == count) {
      if (count == kMaxEnv) die("environment too large", "");
      ++count;
    }
    g_env[i] = argv[first];
  }
  g_env[count] = nullptr;
  if (first == argc) die("no program given", "");

  const long fd = sys(kSysOpen, reinterpret_cast<long>(argv[1]), kOpenReadOnlyCloexec);
  if (fd < 0) die("cannot open ", argv[1]);
  // dup2 clears close-on-exec on descriptor 0.
  if (fd != 0 && sys(kSysDup2, fd, 0) < 0) die("cannot dup2 ", argv[1]);
  sys(kSysExecve, reinterpret_cast<long>(argv[first]), reinterpret_cast<long>(argv + first),
      reinterpret_cast<long>(g_env));
  die("cannot exec ", argv[first]);
}

// The kernel enters with the stack pointer at argc; align it for the call.
asm(R"(
  .globl _start
  .type _start, @function
_start:
  xor %ebp, %ebp
  mov %rsp, %rdi
  and $-16, %rsp
  call bench_stdin_exec_start
  hlt
)");

#else

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: bench_stdin_exec INPUT [NAME=VALUE]... PROGRAM [ARG]...\n", stderr);
    return 127;
  }
  int first = 2;
  for (; first < argc; ++first) {
    char* eq = std::strchr(argv[first], '=');
    if (eq == nullptr || eq == argv[first]) break;
    *eq = '\0';
    if (::setenv(argv[first], eq + 1, 1) != 0) return 127;
  }
  if (first == argc) return 127;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || (fd != 0 && ::dup2(fd, 0) < 0)) {
    std::perror(argv[1]);
    return 127;
  }
  ::execv(argv[first], argv + first);
  std::perror(argv[first]);
  return 127;
}

#endif
