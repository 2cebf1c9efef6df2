#pragma once

#include "runner/result.h"
#include "runner/test_main.h"

namespace runner {

/// Runs one case on the calling thread and contains whatever it throws: a
/// `std::exception` fails it with its what(), anything else with "unknown
/// exception"; `NotRun` marks it as never started. With `capture`, what the case writes through `eprint` lands
/// in the result's output; without it, it goes to standard error at once.
/// The duration leaves out every `ExcludedTime` span of the case.
CaseResult run_case(const TestCase& test, bool capture);

}  // namespace runner
