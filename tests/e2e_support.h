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

#include "process/testing.h"

namespace e2e {

/// The built suite and the built reference tool, and the source tree.
inline const std::filesystem::path kSuite = SUITE_EXE;
inline const std::filesystem::path kRealVorn = VORN_EXE;
inline const std::filesystem::path kProjectRoot = PROJECT_ROOT;

/// The sixteen cases, in registry order.
std::vector<std::string_view> case_names();

using process::EnvEdit;
using process::testing::ProgramRun;
using process::read_file;
using process::testing::TempDir;
using process::write_file;
using process::testing::write_script;

/// One run of the suite (or another program) as a child process.
struct Invocation : process::testing::Invocation {
  Invocation() { program = kSuite; }
};

/// Runs `invocation` to its end or its limit.
inline ProgramRun run(const Invocation& invocation) { return process::testing::run_program(invocation); }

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
  std::map<std::string, std::string> runs;        ///< case name -> the reproduction of its tool runs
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
