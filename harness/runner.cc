// Selects the cases, runs them on worker threads and hands each outcome to
// the reporters. Reads nothing of the process environment once a case may be
// running: cases change it under the environment lock.

#include "harness/runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "harness/junit.h"
#include "harness/report.h"
#include "harness/runner_case.h"
#include "harness/runner_select.h"

namespace harness {
namespace {

constexpr int kFailureStatus = 101;

unsigned worker_count(const RunnerOptions& options, std::size_t cases) {
  const unsigned wanted = options.test_threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<unsigned>(std::min<std::size_t>(wanted, cases));
}

// Runs every selected case once, each on whichever worker is free next, and
// returns the results in selection order.
std::vector<CaseResult> run_all(const std::vector<const Case*>& cases, unsigned workers, bool capture,
                                ConsoleReporter& reporter) {
  std::vector<CaseResult> results(cases.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < cases.size(); i = next++) {
      CaseResult result = run_case(*cases[i], capture);
      reporter.case_finished(result);
      results[i] = std::move(result);
    }
  };

  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer workers than asked for still finish the run
      }
    }
    if (threads.empty()) work();
  }  // joins every worker
  return results;
}

}  // namespace

int run_cases(CaseRegistry registry, const RunnerOptions& options) {
  if (options.help) {
    std::fputs(runner_usage("vorn-acceptance").c_str(), stdout);
    return 0;
  }
  const Selection selection = select_cases(registry, options);
  if (options.list) {
    std::fputs(format_case_list(selection.cases).c_str(), stdout);
    return 0;
  }

  ConsoleReporter reporter(stdout, color_enabled(options.color));
  reporter.run_started(selection.cases.size());
  const auto start = std::chrono::steady_clock::now();
  const std::vector<CaseResult> results = run_all(selection.cases, worker_count(options, selection.cases.size()),
                                                  !options.nocapture, reporter);
  const Seconds elapsed = std::chrono::steady_clock::now() - start;
  reporter.run_finished(results, selection.filtered_out, elapsed, options.show_output);

  bool all_passed = true;
  for (const CaseResult& result : results) all_passed = all_passed && result.passed;

  if (options.junit_path) {
    if (const auto error = write_junit_file(*options.junit_path, junit_report(results, elapsed))) {
      std::fprintf(stderr, "error: %s\n", error->c_str());
      return kFailureStatus;
    }
  }
  return all_passed ? 0 : kFailureStatus;
}

}  // namespace harness
