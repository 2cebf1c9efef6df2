// The child-process runner on POSIX: posix_spawn, three close-on-exec pipes,
// one poll loop that feeds standard input while draining both outputs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "harness/subprocess.h"

extern char** environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(const std::string& call, int err) {
  throw SubprocessError(call + ": " + std::strerror(err));
}

/// An owned file descriptor, closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2", errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

/// posix_spawn attributes and file actions, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    if (int rc = ::posix_spawn_file_actions_init(&actions_); rc != 0) throw_errno("posix_spawn_file_actions_init", rc);
    if (int rc = ::posix_spawnattr_init(&attr_); rc != 0) {
      ::posix_spawn_file_actions_destroy(&actions_);
      throw_errno("posix_spawnattr_init", rc);
    }
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

/// Blocks SIGPIPE on this thread while the child's input is written, so a
/// child that stops reading turns into EPIPE rather than killing the suite.
/// A SIGPIPE raised meanwhile is consumed before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeBlock() {
    if (!sigismember(&old_, SIGPIPE)) {
      const timespec zero{0, 0};
      while (::sigtimedwait(&pipe_set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t old_;
};

pid_t waitpid_eintr(pid_t pid, int* status, int options) {
  for (;;) {
    const pid_t rc = ::waitpid(pid, status, options);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (const auto frac = ms % 1000; frac != 0) {
    std::string digits = std::to_string(frac);
    digits.insert(0, 3 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

/// Kills the child's process group, reaps the child and reports the timeout.
[[noreturn]] void time_out(pid_t pid, std::chrono::milliseconds limit) {
  ::kill(-pid, SIGKILL);
  int status;
  waitpid_eintr(pid, &status, 0);
  throw SubprocessError("timed out after " + seconds_text(limit) + " s");
}

ExitStatus decode_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

/// Reads what is available on `fd` into `bytes`. Returns false when the
/// stream has ended; a read error ends it and drops what it had given.
bool drain(Fd& fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    bytes.clear();
    break;
  }
  fd.reset();
  return false;
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    const char* abbrev = ::sigabbrev_np(*signal);
    return "signal: " + std::to_string(*signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : "");
  }
  return "exit status: unknown";
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) { return out << status.to_string(); }

std::vector<std::string> child_environment(const std::vector<EnvEdit>& edits) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  for (const EnvEdit& edit : edits) {
    const std::string prefix = edit.name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    if (edit.value) env.push_back(prefix + *edit.value);
  }
  return env;
}

ProcessOutput run_process(const ProcessSpec& process) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();

  SpawnSetup setup;
  // dup2 onto 0, 1 and 2 clears close-on-exec there; every other descriptor
  // of ours stays close-on-exec and never reaches the child.
  if (int rc = ::posix_spawn_file_actions_adddup2(setup.actions(), in.read.get(), 0); rc != 0) throw_errno("posix_spawn_file_actions_adddup2", rc);
  if (int rc = ::posix_spawn_file_actions_adddup2(setup.actions(), out.write.get(), 1); rc != 0) throw_errno("posix_spawn_file_actions_adddup2", rc);
  if (int rc = ::posix_spawn_file_actions_adddup2(setup.actions(), err.write.get(), 2); rc != 0) throw_errno("posix_spawn_file_actions_adddup2", rc);

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  ::posix_spawnattr_setsigdefault(setup.attr(), &all);
  ::posix_spawnattr_setsigmask(setup.attr(), &none);
  if (process.timeout) {
    // Its own process group, so that a timeout can kill everything it started.
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(setup.attr(), 0);
  }
  ::posix_spawnattr_setflags(setup.attr(), flags);

  std::vector<std::string> args;
  args.reserve(process.args.size() + 1);
  args.push_back(process.program);
  args.insert(args.end(), process.args.begin(), process.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(process.env_edits);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  if (int rc = ::posix_spawn(&pid, process.program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data()); rc != 0) {
    throw_errno("posix_spawn " + process.program, rc);
  }
  in.read.reset();
  out.write.reset();
  err.write.reset();

  const auto deadline = process.timeout ? Clock::now() + *process.timeout : Clock::time_point::max();
  const std::string_view input = process.stdin_bytes ? std::string_view(*process.stdin_bytes) : std::string_view();
  std::size_t written = 0;
  if (input.empty()) {
    in.write.reset();
  } else if (::fcntl(in.write.get(), F_SETFL, O_NONBLOCK) != 0) {
    const int e = errno;
    ::kill(process.timeout ? -pid : pid, SIGKILL);
    int status;
    waitpid_eintr(pid, &status, 0);
    throw_errno("fcntl", e);
  }

  ProcessOutput result;
  {
    SigpipeBlock sigpipe_blocked;
    while (in.write.valid() || out.read.valid() || err.read.valid()) {
      pollfd fds[3];
      Fd* owners[3];
      nfds_t n = 0;
      if (in.write.valid()) fds[n] = {in.write.get(), POLLOUT, 0}, owners[n++] = &in.write;
      if (out.read.valid()) fds[n] = {out.read.get(), POLLIN, 0}, owners[n++] = &out.read;
      if (err.read.valid()) fds[n] = {err.read.get(), POLLIN, 0}, owners[n++] = &err.read;

      int wait_ms = -1;
      if (process.timeout) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) time_out(pid, *process.timeout);
        wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
      }
      const int ready = ::poll(fds, n, wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::kill(process.timeout ? -pid : pid, SIGKILL);
        int status;
        waitpid_eintr(pid, &status, 0);
        throw_errno("poll", e);
      }
      for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        if (owners[i] == &in.write) {
          // A write error means the child is done with its input; that is its business.
          const ssize_t w = ::write(in.write.get(), input.data() + written, input.size() - written);
          if (w > 0) written += static_cast<std::size_t>(w);
          if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) in.write.reset();
        } else {
          drain(*owners[i], owners[i] == &out.read ? result.stdout_bytes : result.stderr_bytes);
        }
      }
    }
  }

  int status = 0;
  if (process.timeout) {
    // Both streams have ended, but the child may still be running.
    for (;;) {
      const pid_t rc = waitpid_eintr(pid, &status, WNOHANG);
      if (rc < 0) throw_errno("waitpid", errno);
      if (rc == pid) break;
      if (Clock::now() >= deadline) time_out(pid, *process.timeout);
      const timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
  } else if (waitpid_eintr(pid, &status, 0) < 0) {
    throw_errno("waitpid", errno);
  }
  result.status = decode_status(status);
  return result;
}

}  // namespace harness
