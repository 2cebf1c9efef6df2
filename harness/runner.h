#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness/case.h"

namespace harness {

enum class ColorChoice { kAuto, kAlways, kNever };

/// The runner's command line, libtest style.
struct RunnerOptions {
  std::vector<std::string> filters;  ///< free arguments; substring unless `exact`
  std::vector<std::string> skips;    ///< --skip NAME, repeatable
  bool exact = false;                ///< --exact
  bool list = false;                 ///< --list
  bool nocapture = false;            ///< --nocapture
  bool show_output = false;          ///< --show-output
  bool help = false;                 ///< --help / -h
  std::optional<unsigned> test_threads;  ///< --test-threads N; default: processors
  std::optional<std::string> junit_path;  ///< --junit PATH
  ColorChoice color = ColorChoice::kAuto;  ///< --color auto|always|never
  // Options of the suite, carried through for the entry point:
  std::optional<std::string> tool;                    ///< --tool PATH
  std::optional<std::chrono::milliseconds> timeout;   ///< --timeout SECS
};

/// Parses `args` (without the program name). Returns the options, or an error
/// text for a malformed command line.
struct ParseResult {
  std::optional<RunnerOptions> options;
  std::string error;
};
ParseResult parse_runner_options(const std::vector<std::string>& args);

/// The usage text printed for --help and after a malformed command line.
std::string runner_usage(std::string_view program);

/// Runs the selected cases of `registry` as `options` say, prints the report
/// to standard output, and returns the process exit status: 0 when every
/// selected case passed (or for --list / --help), 101 otherwise.
int run_cases(CaseRegistry registry, const RunnerOptions& options);

}  // namespace harness
