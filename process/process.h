#pragma once

// Child processes: start one with its own standard streams in a session of
// its own, feed its input while draining its output, reap it. The one layer
// every part of the project starts programs through.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "process/descendants.h"
#include "process/fd.h"

namespace process {

/// How a child process ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  /// True when the process exited with code 0.
  bool success() const { return code == 0; }
  /// Diagnostic form: "exit status: 3", or "signal: 11 (SIGSEGV)".
  std::string to_string() const;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

/// One change to a child's environment: set `name` to `value`, or remove
/// `name` when there is no value.
struct EnvEdit {
  std::string name;
  std::optional<std::string> value;
};

/// How long a run waits, after the child itself has exited, for output that
/// something it started still holds open, unless its launch says otherwise.
inline constexpr std::chrono::milliseconds kDefaultLeakTimeout{5000};

/// Takes bytes of one output stream as they arrive. May throw to end the run
/// (everything it started is killed); the exception leaves `Child::wait`.
using StreamSink = std::function<void(std::string_view bytes)>;

/// Everything needed to start one child process.
struct Launch {
  /// Path of the executable; not searched for in PATH.
  std::string program;
  /// Arguments after the program name (argv[1] onwards).
  std::vector<std::string> args;
  /// Applied in order over this process's environment at the moment the
  /// child starts (over an empty one without `inherit_environment`); a
  /// later edit of a name replaces an earlier one.
  std::vector<EnvEdit> env_edits;
  /// Written to the child's standard input, which is then closed. Without it
  /// the child reads end of input at once.
  std::optional<std::string> stdin_bytes;
  /// Instead of `stdin_bytes`: the file the child reads as its standard
  /// input, opened for it at the start, so that it can read before anyone
  /// waits for it.
  std::optional<std::filesystem::path> stdin_file;
  /// The child's working directory; this process's when absent.
  std::optional<std::filesystem::path> cwd;
  /// No limit when absent. When the child runs longer, everything it started
  /// is killed and the run throws `Error`.
  std::optional<std::chrono::milliseconds> timeout;
  /// With `kReturn`, a run that times out returns what it read, with
  /// `Output::timed_out` set, instead of throwing.
  enum class OnTimeout { kThrow, kReturn } on_timeout = OnTimeout::kThrow;
  /// How long output may stay open after the child exited (held by
  /// something it started); past it, everything the run started is killed
  /// and the run throws `Error`. Within it, the run is exactly one that
  /// waited without a limit.
  std::chrono::milliseconds leak_timeout = kDefaultLeakTimeout;
  /// When set, the bytes of that stream go here as they arrive instead of
  /// into `Output`.
  StreamSink stdout_sink;
  StreamSink stderr_sink;
  bool inherit_environment = true;
};

/// What a finished child left: its exit status and every byte it wrote.
struct Output {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
  /// The run was killed at its time limit (`Launch::OnTimeout::kReturn` only).
  bool timed_out = false;
};

/// A child that could not be started or waited for, that timed out, whose
/// output was held open past the leak bound, or that was interrupted. The
/// message names the failed call and the system error ("posix_spawn: No
/// such file or directory"), or says "timed out after N s", "exited, but a
/// process it started held its output open for more than N s and was
/// killed" or "interrupted".
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The environment a child would get: the current process environment (or
/// none, without `inherit`) with `edits` applied in order, as "NAME=VALUE"
/// entries.
std::vector<std::string> child_environment(const std::vector<EnvEdit>& edits, bool inherit = true);

/// A started child: the leader of a session of its own, with no controlling
/// terminal, and pipes to its three standard streams. Until it is reaped,
/// destroying it kills everything it started and reaps it.
class Child {
 public:
  /// Starts `launch.program` with the default disposition for every signal
  /// and an empty signal mask. Throws `Error`.
  explicit Child(const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  /// Feeds the standard input while reading both outputs to their end, waits
  /// for the child to exit and reaps it. A child that stops reading its
  /// input early is not an error. Throws `Error`; the child is reaped on
  /// every path.
  Output wait();

 private:
  using Clock = std::chrono::steady_clock;

  void pump(Output& output);
  /// Feeds the input and reads both outputs until they end, the deadline
  /// passes or the leak bound after the child's exit runs out. True when the
  /// child is known to have exited (or was killed).
  bool pump_streams(Output& output, Clock::time_point deadline);
  /// After the outputs ended: waits for the child's exit up to the deadline.
  void wait_for_exit(Output& output, Clock::time_point deadline);
  /// The deadline has passed: throws, or marks the output and kills the tree.
  void out_of_time(Output& output);
  /// Kills the tree and reads what is still in the pipes, for a bounded time.
  void stop_reading(Output& output);
  /// Reads what `fd` has now into its sink or `output`; false at its end.
  bool drain(Fd& fd, Output& output);
  bool has_exited();
  ExitStatus reap();
  /// Kills the child and everything it started (`kill_tree`).
  void kill_all();
  [[noreturn]] void abandon(const std::string& why);

  const Launch launch_;
  pid_t pid_ = -1;
  Fd stdin_;
  Fd stdout_;
  Fd stderr_;
  Fd exited_;  // a pidfd, readable once the child has exited; invalid where the kernel has none
  bool reaped_ = false;
};

/// Starts `launch`, waits for it and returns what it left. Throws `Error`.
Output run_to_end(const Launch& launch);

/// Kills every child that is running now and everything below this process,
/// and makes every later start throw `Error("interrupted")`. Safe to call
/// from any thread.
void interrupt_all();

/// Kills and reaps every process below this one that no running `Child`
/// owns: what earlier runs started and left behind. Returns what it killed.
/// Costs one system call when there is nothing to find.
std::vector<Killed> sweep_strays();

}  // namespace process
