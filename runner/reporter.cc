/*
 * Builds the reporters a run's options ask for and fans every run event out to them. make_reporter
 * collects them, in a fixed order, into one FanOutReporter, which the run then tells of its start,
 * of each case and of its end. Under --nocapture, a reporter that prints only failed cases to
 * standard error goes first. The file also turns signal numbers into names for messages.
 */
#include "runner/reporter.h"

#include <string.h>

#include <exception>

#include "runner/capture.h"
#include "runner/console.h"
#include "runner/display.h"
#include "runner/junit.h"
#include "runner/logfile.h"

namespace runner {
namespace {

/// As libtest does without capture: a failure shows on standard error where
/// it happens, beside what the cases print there.
class UncapturedFailures : public Reporter {
 public:
  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void case_started(std::string_view) override {}
  void case_finished(const CaseResult& result) override {
    // Passes and ignored cases print nothing. A failure's text goes to standard error as soon as
    // the case finishes.
    if (!result.passed && !result.ignored) eprint(failure_text(result) + "\n");
  }
  void run_finished(const RunEnd&) override {}
};

}  // namespace

std::string signal_name(int signal) {
  // sigabbrev_np gives the name without its prefix, or null for a number it does not know. SIGINT
  // gives "SIGINT"; an unknown 999 gives "signal 999".
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

void FanOutReporter::run_started(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  // Unlike run_finished, an exception thrown here stops the loop, so the reporters after the one
  // that threw are not told.
  for (const auto& reporter : reporters_) reporter->run_started(count, shuffle_seed);
}

void FanOutReporter::case_started(std::string_view name) {
  for (const auto& reporter : reporters_) reporter->case_started(name);
}

void FanOutReporter::case_finished(const CaseResult& result) {
  for (const auto& reporter : reporters_) reporter->case_finished(result);
}

void FanOutReporter::run_finished(const RunEnd& end) {
  // Every reporter is still told of the end. Only the first exception is kept and rethrown after
  // all have been told; later ones are dropped.
  std::exception_ptr first;
  for (const auto& reporter : reporters_) {
    try {
      reporter->run_finished(end);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

std::unique_ptr<Reporter> make_reporter(const RunnerOptions& options, const Suite& suite, std::string_view program) {
  std::vector<std::unique_ptr<Reporter>> reporters;
  if (options.nocapture) reporters.push_back(std::make_unique<UncapturedFailures>());
  // One run description is shared by the JUnit reporter on standard output and the --junit file,
  // so both carry the same timestamp and host.
  const JunitRun run{std::string(program), iso_timestamp_now(), host_name(), {}, {}};
  if (options.format == Format::kJunit) {
    reporters.push_back(make_junit_reporter(run, suite.properties, stdout));
  } else {
    reporters.push_back(make_console_reporter(options, stdout, color_enabled(options)));
  }
  // This comes after the standard-output reporter. So with both --format junit and --junit, the
  // document is written twice, each copy to its own place.
  if (options.junit_path) reporters.push_back(make_junit_reporter(run, suite.properties, *options.junit_path));
  if (options.logfile) reporters.push_back(make_logfile_reporter(*options.logfile));
  return std::make_unique<FanOutReporter>(std::move(reporters));
}

}  // namespace runner
