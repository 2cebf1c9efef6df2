// Child processes on POSIX: posix_spawn into a new session, three
// close-on-exec pipes, one poll loop that feeds standard input while it
// drains both outputs and watches for the child's exit through a pidfd.
// Whatever the child starts is killed with it (descendants.h).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "process/process.h"

extern char** environ;

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd, how often the pump looks whether the child has exited.
constexpr int kExitPollMs = 20;
// After a kill, how long the pipes are still read: whatever holds them now
// is out of reach, and a read without a deadline could wait forever.
constexpr std::chrono::milliseconds kReadAfterKill{1000};
// How often a run looks whether the suite was interrupted meanwhile.
constexpr int kInterruptPollMs = 100;

[[noreturn]] void throw_errno(const std::string& call, int err) { throw Error(call + ": " + std::strerror(err)); }

/// The children running now, by process group, for `interrupt_all`.
struct Registry {
  std::mutex mutex;
  std::set<pid_t> groups;
  std::atomic<bool> interrupted = false;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

/// The children a `Child` owns now, but `except`.
std::set<pid_t> owned_children(pid_t except = -1) {
  Registry& children = registry();
  const std::lock_guard<std::mutex> hold(children.mutex);
  std::set<pid_t> owned = children.groups;
  owned.erase(except);
  return owned;
}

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

  void dup_onto(int fd, int target) {
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, fd, target); rc != 0) {
      throw_errno("posix_spawn_file_actions_adddup2", rc);
    }
  }
  void open_onto(int target, const std::filesystem::path& file) {
    if (int rc = ::posix_spawn_file_actions_addopen(&actions_, target, file.c_str(), O_RDONLY, 0); rc != 0) {
      throw_errno("posix_spawn_file_actions_addopen", rc);
    }
  }
  void change_directory(const std::filesystem::path& dir) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()); rc != 0) {
      throw_errno("posix_spawn_file_actions_addchdir_np", rc);
    }
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

/// Blocks SIGPIPE on this thread while the child's input is written, so a
/// child that stops reading turns into EPIPE rather than killing the
/// process. A SIGPIPE raised meanwhile is consumed before the mask is
/// restored.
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

ExitStatus decode_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

int ms_until(Clock::time_point when) {
  if (when == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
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

std::vector<std::string> child_environment(const std::vector<EnvEdit>& edits, bool inherit) {
  std::vector<std::string> env;
  for (char** entry = environ; inherit && entry && *entry; ++entry) env.emplace_back(*entry);
  for (const EnvEdit& edit : edits) {
    const std::string prefix = edit.name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    if (edit.value) env.push_back(prefix + *edit.value);
  }
  return env;
}

Child::Child(const Launch& launch) : launch_(launch) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();

  SpawnSetup setup;
  // dup2 onto 0, 1 and 2 clears close-on-exec there; every other descriptor
  // of ours stays close-on-exec and never reaches the child.
  if (launch.stdin_file) {
    setup.open_onto(0, *launch.stdin_file);
  } else {
    setup.dup_onto(in.read.get(), 0);
  }
  setup.dup_onto(out.write.get(), 1);
  setup.dup_onto(err.write.get(), 2);
  if (launch.cwd) setup.change_directory(*launch.cwd);

  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(setup.attr(), &all);
  ::posix_spawnattr_setsigmask(setup.attr(), &none);
  // A session of its own: no controlling terminal to write to or push input
  // into, and one group and session id to kill everything it starts by.
  ::posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<std::string> args;
  args.reserve(launch.args.size() + 1);
  args.push_back(launch.program);
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(launch.env_edits, launch.inherit_environment);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  {
    // Registered under the same lock that `interrupt_all` takes, so that no
    // child can start unseen after an interrupt.
    Registry& children = registry();
    const std::lock_guard<std::mutex> hold(children.mutex);
    if (children.interrupted) throw Error("interrupted");
    if (int rc = ::posix_spawn(&pid_, launch.program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
        rc != 0) {
      throw_errno("posix_spawn " + launch.program, rc);
    }
    children.groups.insert(pid_);
  }
  stdin_ = std::move(in.write);
  stdout_ = std::move(out.read);
  stderr_ = std::move(err.read);
  const long pid_fd = ::syscall(SYS_pidfd_open, pid_, 0);
  if (pid_fd >= 0) {
    exited_.reset(static_cast<int>(pid_fd));
    ::fcntl(exited_.get(), F_SETFD, FD_CLOEXEC);
  }
}

Child::~Child() {
  if (reaped_) return;
  kill_all();
  try {
    reap();
  } catch (const Error&) {
    // Nothing left to wait for: the child is gone either way.
  }
}

Output Child::wait() {
  Output output;
  pump(output);
  output.status = reap();
  {
    Registry& children = registry();
    const std::lock_guard<std::mutex> hold(children.mutex);
    if (children.interrupted) throw Error("interrupted");
  }
  return output;
}

void Child::kill_all() {
  ::kill(-pid_, SIGKILL);
  kill_tree({pid_}, owned_children(pid_));
}

bool Child::has_exited() {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie: its pid, and so its process group's
  // id, cannot be reused while we may still signal the group.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid_;
}

ExitStatus Child::reap() {
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, 0) >= 0) break;
    if (errno != EINTR) {
      reaped_ = true;
      throw_errno("waitpid", errno);
    }
  }
  reaped_ = true;
  {
    Registry& children = registry();
    const std::lock_guard<std::mutex> hold(children.mutex);
    children.groups.erase(pid_);
  }
  return decode_status(status);
}

void Child::abandon(const std::string& why) {
  kill_all();
  reap();
  throw Error(why);
}

void Child::pump(Output& output) {
  const Clock::time_point deadline = launch_.timeout ? Clock::now() + *launch_.timeout : Clock::time_point::max();
  const SigpipeBlock sigpipe_blocked;
  if (!pump_streams(output, deadline)) wait_for_exit(output, deadline);
}

void Child::out_of_time(Output& output) {
  if (launch_.on_timeout == Launch::OnTimeout::kThrow) abandon("timed out after " + seconds_text(*launch_.timeout) + " s");
  output.timed_out = true;
  stop_reading(output);
}

void Child::stop_reading(Output& output) {
  kill_all();
  stdin_.reset();
  const Clock::time_point give_up = Clock::now() + kReadAfterKill;
  while ((stdout_.valid() || stderr_.valid()) && Clock::now() < give_up) {
    pollfd fds[2];
    Fd* owners[2];
    nfds_t n = 0;
    if (stdout_.valid()) fds[n] = {stdout_.get(), POLLIN, 0}, owners[n++] = &stdout_;
    if (stderr_.valid()) fds[n] = {stderr_.get(), POLLIN, 0}, owners[n++] = &stderr_;
    if (::poll(fds, n, ms_until(give_up)) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents != 0) drain(*owners[i], output);
    }
  }
  stdout_.reset();
  stderr_.reset();
}

bool Child::drain(Fd& fd, Output& output) {
  const bool is_stdout = &fd == &stdout_;
  const StreamSink& sink = is_stdout ? launch_.stdout_sink : launch_.stderr_sink;
  std::string& bytes = is_stdout ? output.stdout_bytes : output.stderr_bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view chunk(buffer, static_cast<std::size_t>(n));
      if (sink) {
        sink(chunk);
      } else {
        bytes.append(chunk);
      }
      return true;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    // A read error ends the stream and drops what it had given.
    bytes.clear();
    break;
  }
  fd.reset();
  return false;
}

bool Child::pump_streams(Output& output, Clock::time_point deadline) {
  const std::string_view input =
      launch_.stdin_bytes && !launch_.stdin_file ? std::string_view(*launch_.stdin_bytes) : std::string_view();
  std::size_t written = 0;
  if (input.empty()) {
    stdin_.reset();
  } else if (::fcntl(stdin_.get(), F_SETFL, O_NONBLOCK) != 0) {
    const int e = errno;
    abandon(std::string("fcntl: ") + std::strerror(e));
  }

  Clock::time_point leak_end = Clock::time_point::max();
  bool exited = false;
  while (stdout_.valid() || stderr_.valid()) {
    if (registry().interrupted) {
      stop_reading(output);
      return true;
    }
    if (Clock::now() >= deadline) {
      out_of_time(output);
      return true;
    }
    if (exited && Clock::now() >= leak_end) {
      // The child is gone, but something it started still holds its output:
      // a host reading that output would hang.
      abandon("exited, but a process it started held its output open for more than " +
              seconds_text(launch_.leak_timeout) + " s and was killed");
    }

    pollfd fds[4];
    Fd* owners[4];
    nfds_t n = 0;
    if (stdin_.valid()) fds[n] = {stdin_.get(), POLLOUT, 0}, owners[n++] = &stdin_;
    if (stdout_.valid()) fds[n] = {stdout_.get(), POLLIN, 0}, owners[n++] = &stdout_;
    if (stderr_.valid()) fds[n] = {stderr_.get(), POLLIN, 0}, owners[n++] = &stderr_;
    if (!exited && exited_.valid()) fds[n] = {exited_.get(), POLLIN, 0}, owners[n++] = &exited_;
    int wait_ms = ms_until(std::min(deadline, leak_end));
    if (!exited && !exited_.valid()) wait_ms = wait_ms < 0 ? kExitPollMs : std::min(wait_ms, kExitPollMs);
    wait_ms = wait_ms < 0 ? kInterruptPollMs : std::min(wait_ms, kInterruptPollMs);

    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      abandon(std::string("poll: ") + std::strerror(e));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &stdin_) {
        // A write error means the child is done with its input; that is its business.
        const ssize_t w = ::write(stdin_.get(), input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) stdin_.reset();
      } else if (owners[i] == &exited_) {
        exited = has_exited();
      } else {
        drain(*owners[i], output);
      }
    }
    if (!exited && !exited_.valid()) exited = has_exited();
    if (exited && leak_end == Clock::time_point::max()) {
      leak_end = Clock::now() + launch_.leak_timeout;
      stdin_.reset();  // input nobody will read any more
    }
  }
  stdin_.reset();
  return exited;
}

void Child::wait_for_exit(Output& output, Clock::time_point deadline) {
  if (!exited_.valid() && !launch_.timeout) return;  // reap() waits without a limit
  for (;;) {
    if (Clock::now() >= deadline) {
      out_of_time(output);
      return;
    }
    if (exited_.valid()) {
      pollfd fd{exited_.get(), POLLIN, 0};
      if (::poll(&fd, 1, ms_until(deadline)) < 0 && errno != EINTR) {
        const int e = errno;
        abandon(std::string("poll: ") + std::strerror(e));
      }
    } else {
      const timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
    if (has_exited()) return;
  }
}

Output run_to_end(const Launch& launch) {
  Child child(launch);
  return child.wait();
}

void interrupt_all() {
  Registry& children = registry();
  const std::lock_guard<std::mutex> hold(children.mutex);
  children.interrupted = true;
  for (const pid_t group : children.groups) ::kill(-group, SIGKILL);
  kill_tree(children.groups, {});
}

std::vector<Killed> sweep_strays() {
  if (!has_children()) return {};
  return kill_tree({}, owned_children());
}

}  // namespace process
