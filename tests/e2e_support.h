#pragma once

// Support for the end-to-end tests: runs the built acceptance suite as a
// child process in a controlled environment, writes tool scripts, and reads
// the suite's report back.

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

/// The built suite and the built reference tool, and the source tree.
inline const std::filesystem::path kSuite = SUITE_EXE;
inline const std::filesystem::path kRealVorn = VORN_EXE;
inline const std::filesystem::path kProjectRoot = PROJECT_ROOT;

/// The sixteen cases, in registry order.
inline constexpr std::array<std::string_view, 16> kCaseNames{
    "first_install_silent_writes_sentinel",
    "single_step_mismatch_emits_block",
    "multi_step_mismatch_emits_block_with_step_count",
    "sentinel_equal_no_emit",
    "vorn_echo_commune_guard_skips_emission",
    "no_perch_skips_emission",
    "stop_hook_active_skips_emission",
    "version_remind_rollback_round_trip",
    "version_remind_missing_arg_exits_nonzero",
    "version_remind_non_semver_exits_1",
    "malformed_sentinel_treated_as_first_install",
    "block_reason_matches_reference_invariants",
    "echo_commune_does_not_spawn_when_version_block_fires",
    "stop_hook_produces_no_stdout_on_mismatch",
    "vorn_message_lands_on_self_perch_spool",
    "step_count_floors_to_one_when_changelog_missing_new_entry",
};

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// `path()/name`, created as a directory.
  std::filesystem::path subdir(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

/// Sets (or, without a value, removes) one variable of a child's environment.
struct EnvEdit {
  std::string name;
  std::optional<std::string> value;
};

/// One run of a program as a child process.
struct Invocation {
  std::filesystem::path program = kSuite;
  std::vector<std::string> args;
  /// Applied in order over this process's environment.
  std::vector<EnvEdit> env;
  /// The child's working directory; this process's when empty.
  std::filesystem::path cwd;
  /// Written to the child's standard input, which is then closed.
  std::string stdin_bytes;
  /// A child still running then is killed with its process group, so a hung
  /// run fails its test instead of stalling the whole test run.
  std::chrono::seconds limit{240};
};

struct Outcome {
  int exit_code = -1;  ///< -1 when the child did not exit normally
  bool killed_at_limit = false;
  std::string out;
  std::string err;
};

Outcome run(const Invocation& invocation);

/// Writes an executable bash script.
void write_script(const std::filesystem::path& path, std::string_view body);

/// Writes `bytes` as the whole of `path`, creating parent directories.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

/// Entries of `dir` whose names start with "vorn-acceptance-": sandboxes the
/// suite failed to remove.
std::vector<std::string> leftover_sandboxes(const std::filesystem::path& dir);

/// The suite's console report, taken apart.
struct Report {
  bool has_running_line = false;
  std::size_t running = 0;                        ///< from "running N tests"
  std::map<std::string, std::string> outcome;     ///< case name -> "ok" / "FAILED"
  std::vector<std::string> order;                 ///< case names as their outcome lines came
  std::map<std::string, std::string> failures;    ///< case name -> captured output and message
  std::map<std::string, std::string> successes;   ///< case name -> output (with --show-output)
  std::vector<std::string> failure_list;          ///< the closing "failures:" list
  bool has_summary = false;
  std::string summary_word;                       ///< "ok" or "FAILED"
  std::size_t passed = 0, failed = 0, filtered_out = 0;
};

/// Parses a report printed with `--color never`. Section texts lose the line
/// feeds that the report puts after them.
Report parse_report(std::string_view text);

/// The names of the cases that FAILED, sorted.
std::vector<std::string> failed_names(const Report& report);

/// `text` without line feeds at its end.
std::string_view without_trailing_newlines(std::string_view text);

}  // namespace e2e
