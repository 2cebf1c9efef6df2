#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "harness/case.h"
#include "harness/runner.h"

namespace harness {

using Seconds = std::chrono::duration<double>;

/// What became of one case that ran.
struct CaseResult {
  std::string name;
  bool passed = false;
  std::string message;  ///< why it failed; empty when it passed
  std::string output;   ///< what it printed, when output was captured
  Seconds duration{};
};

/// Whether the console report is coloured. `kAuto` means: standard output is
/// a terminal, TERM is not "dumb" and NO_COLOR is unset. Reads the process
/// environment, so it is called before any case runs.
bool color_enabled(ColorChoice choice);

/// The --list text: one "NAME: test" line per case, a blank line, and the
/// count line "N tests, 0 benchmarks".
std::string format_case_list(std::span<const Case* const> cases);

/// The libtest-style console report, written to `out` (normally stdout).
/// Every call writes whole lines and flushes, so lines from concurrent calls
/// never interleave.
class ConsoleReporter {
 public:
  ConsoleReporter(std::FILE* out, bool color) : out_(out), color_(color) {}
  ConsoleReporter(const ConsoleReporter&) = delete;
  ConsoleReporter& operator=(const ConsoleReporter&) = delete;

  /// "running N tests".
  void run_started(std::size_t count);

  /// "test NAME ... ok <0.031s>" or "... FAILED <0.031s>". Safe to call from
  /// several worker threads at once.
  void case_finished(const CaseResult& result);

  /// With `show_output`, the successes section (passing cases that printed
  /// something); then the failures section if any case failed; then the
  /// "test result:" summary. `results` are the cases that ran, in the order
  /// the sections list them.
  void run_finished(std::span<const CaseResult> results, std::size_t filtered_out, Seconds elapsed,
                    bool show_output);

 private:
  void write(std::string_view text);

  std::FILE* out_;
  bool color_;
  std::mutex mutex_;
};

}  // namespace harness
