#pragma once

#include "harness/case.h"
#include "harness/report.h"

namespace harness {

/// Runs one case on the calling thread and contains whatever it throws: a
/// `CaseFailure` fails it with its message, any other `std::exception` with
/// its what(), anything else with "unknown exception". With `capture`, what
/// the case writes through `case_eprint` lands in the result's output.
CaseResult run_case(const Case& c, bool capture);

}  // namespace harness
