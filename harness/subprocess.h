#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace harness {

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
/// `name` when `value` is empty.
struct EnvEdit {
  std::string name;
  std::optional<std::string> value;
};

/// Everything needed to start one child process.
struct ProcessSpec {
  /// Path of the executable; not searched for in PATH.
  std::string program;
  /// Arguments after the program name (argv[1] onwards).
  std::vector<std::string> args;
  /// Applied in order over the suite's environment at the moment the child
  /// starts; a later edit of a name replaces an earlier one.
  std::vector<EnvEdit> env_edits;
  /// Written to the child's standard input, which is then closed. Without it
  /// the child reads end of input at once.
  std::optional<std::string> stdin_bytes;
  /// No limit when absent. When the child runs longer, it is killed with its
  /// whole process group and `run_process` throws `SubprocessError`.
  std::optional<std::chrono::milliseconds> timeout;
};

/// What a finished child left: its exit status and every byte it wrote.
struct ProcessOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

/// A child that could not be started or waited for, or that timed out. The
/// message names the failed call and the system error ("posix_spawn: No such
/// file or directory"), or says "timed out after N s".
class SubprocessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The environment a child would get: the current process environment with
/// `edits` applied in order, as "NAME=VALUE" entries.
std::vector<std::string> child_environment(const std::vector<EnvEdit>& edits);

/// Starts `process.program` with three pipes, feeds standard input while reading
/// both output streams to their end, and waits for the child to exit. A child
/// that stops reading its input early is not an error. The child starts with
/// the default disposition for every signal and an empty signal mask; the
/// suite itself never dies of SIGPIPE. Throws `SubprocessError`.
ProcessOutput run_process(const ProcessSpec& process);

}  // namespace harness
