#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/options.h"
#include "runner/result.h"
#include "runner/test_main.h"

namespace runner {

/// Whether the console report is coloured. `kAuto` means: standard output is
/// a terminal, TERM is not "dumb" and NO_COLOR is unset. Reads the process
/// environment, so it is called before any case runs.
bool color_enabled(ColorChoice choice);

/// The --list text: one "NAME: test" line per case, then (pretty only) a
/// blank line unless there is none and "N tests, 0 benchmarks"; with
/// --format json a "discovery" event, one "discovered" event per case and a
/// "completed" event with the counts.
std::string format_case_list(std::span<const TestCase* const> cases, Format format);

/// What happens during a run, told to one report format. Every call writes
/// whole lines and flushes; calls may come from several worker threads.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void run_started(std::size_t count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual void case_started(std::string_view name) = 0;
  virtual void case_finished(const CaseResult& result) = 0;
  /// `results` are the cases that finished, in any order.
  virtual void run_finished(std::span<const CaseResult> results, std::size_t filtered_out, Seconds elapsed) = 0;
};

/// The reporter `options` ask for, writing to `out`; under --format junit
/// one that writes nothing (the caller writes the document at the end).
std::unique_ptr<Reporter> make_reporter(const RunnerOptions& options, std::FILE* out, bool color);

/// What a failed case's section shows after its captured output: the
/// message, then each detail, every block bounded and made terminal-safe
/// when `for_terminal`.
std::string failure_text(const CaseResult& result, bool for_terminal);

}  // namespace runner
