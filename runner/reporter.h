#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options.h"
#include "runner/result.h"
#include "runner/test_main.h"

namespace runner {

/// How a run ended, as every reporter is told.
struct RunEnd {
  std::span<const CaseResult> results;  ///< the cases that ran, in the order they finished
  std::size_t filtered_out = 0;
  Seconds elapsed{};
  int interrupted_by = 0;  ///< the signal that stopped the run early, or 0
};

/// One report format, told what happens during a run. Every call writes
/// whole lines and flushes, or buffers until `run_finished`; calls may come
/// from several worker threads. A case that never started (`NotRun`) is
/// told `case_started` at most, never `case_finished`.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void run_started(std::size_t count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual void case_started(std::string_view name) = 0;
  virtual void case_finished(const CaseResult& result) = 0;
  /// Throws `std::runtime_error` when the report cannot be written.
  virtual void run_finished(const RunEnd& end) = 0;
};

/// Tells every reporter it holds, in order. At the end of a run each one is
/// told even when one before it fails; the first failure is thrown after.
class FanOutReporter : public Reporter {
 public:
  explicit FanOutReporter(std::vector<std::unique_ptr<Reporter>> reporters) : reporters_(std::move(reporters)) {}
  void run_started(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  void case_started(std::string_view name) override;
  void case_finished(const CaseResult& result) override;
  void run_finished(const RunEnd& end) override;

 private:
  std::vector<std::unique_ptr<Reporter>> reporters_;
};

/// "SIGINT" for SIGINT, and so on; "signal N" for one without a name.
std::string signal_name(int signal);

/// Everything a run's command line asks to be told: the console or JSON
/// report on standard output (or the JUnit document under --format junit),
/// failures echoed where they happen under --nocapture, the JUnit file of
/// --junit and the log of --logfile. Opens those files now, so that a path
/// that cannot be written ends the run before any case starts; throws
/// `std::runtime_error` naming it.
std::unique_ptr<Reporter> make_reporter(const RunnerOptions& options, const Suite& suite, std::string_view program);

}  // namespace runner
