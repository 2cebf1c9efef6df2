/*
 * Times one case with the steady clock, runs it inside an optional capture scope, and turns a
 * normal return into a pass and each kind of thrown value into a failure message.
 */
#include "harness/runner_case.h"

#include <chrono>
#include <exception>
#include <optional>

#include "harness/check.h"
#include "harness/runner_capture.h"

namespace harness {

CaseResult run_case(const Case& c, bool capture) {
  CaseResult result;
  result.name = std::string(c.name);
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner block closes the capture before the clock stops, even when the case throws.
    std::optional<CaptureScope> scope;
    if (capture) scope.emplace(result.output);
    try {
      c.run();
      result.passed = true;
    } catch (const CaseFailure& failure) {
      result.message = failure.message();
    } catch (const std::exception& error) {
      result.message = error.what();
    } catch (...) {
      result.message = "unknown exception";
    }
  }
  result.duration = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace harness
