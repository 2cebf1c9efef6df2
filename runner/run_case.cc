/*
 * Runs one case inside a capture scope and turns how it ended into a CaseResult. Time the scope
 * records as excluded is taken off the wall-clock duration.
 */
#include "runner/run_case.h"

#include <chrono>
#include <exception>

#include "runner/capture_context.h"

namespace runner {

CaseResult run_case(const TestCase& test, bool capture) {
  CaseResult result;
  result.name = std::string(test.name);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::nanoseconds excluded{};
  {
    const CaseContextScope scope(result, capture, excluded);
    try {
      test.run();
      result.passed = true;
    } catch (const NotRun&) {
      result.not_run = true;
    } catch (const std::exception& error) {
      result.message = error.what();
    } catch (...) {
      result.message = "unknown exception";
    }
  }
  // The scope has closed by now, so excluded holds every excluded span. For example, 320 ms
  // elapsed with 300 ms excluded gives 0.02 s.
  result.duration = std::chrono::steady_clock::now() - start - excluded;
  // A pass keeps its output but drops its details and attachments, which only a failure shows.
  if (result.passed) {
    result.details.clear();
    result.attached_stdout.clear();
    result.attached_stderr.clear();
  }
  return result;
}

}  // namespace runner
