#pragma once

// Conveniences for the project's tests, in one place: temporary
// directories, files and scripts, and runs of a program with a time limit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/files.h"
#include "process/process.h"
#include "process/temp_dir.h"

namespace process::testing {

/// A `process::TempDir` named project-test-XXXXXX, with conveniences.
class TempDir : public process::TempDir {
 public:
  /// Under `parent` when one is given, else under the system's temporary
  /// directory.
  explicit TempDir(const std::filesystem::path& parent = {}) : process::TempDir("project-test-", parent) {}

  /// `path()` joined with `relative`, as text.
  std::string operator/(std::string_view relative) const { return (path() / relative).string(); }
  /// `path()/name`, created as a directory.
  std::filesystem::path subdir(std::string_view name) const;
};

using process::read_file;
using process::write_file;
/// Writes an executable script (mode 0755), creating parent directories.
void write_script(const std::filesystem::path& path, std::string_view body);

/// One run of a program in a test.
struct Invocation {
  std::filesystem::path program;
  std::vector<std::string> args;
  /// Applied in order over this process's environment, or over an empty
  /// one with `clean_env`.
  std::vector<EnvEdit> env;
  bool clean_env = false;
  /// The child's working directory; this process's when empty.
  std::filesystem::path cwd;
  /// Written to the child's standard input, which is then closed.
  std::string stdin_bytes;
  /// A child still running then is killed with its process group, so a hung
  /// run fails its test instead of stalling the whole test run.
  std::chrono::seconds limit{240};
};

/// How a run of a program in a test ended, and what it printed.
struct ProgramRun {
  int exit_code = -1;  ///< -1 when the child did not exit normally
  std::optional<int> signal;
  bool killed_at_limit = false;
  std::string out;
  std::string err;
};

/// Runs `invocation` to its end or its limit.
ProgramRun run_program(const Invocation& invocation);

}  // namespace process::testing
