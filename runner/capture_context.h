#pragma once

#include <chrono>

#include "runner/result.h"

namespace runner {

/// Makes `result` the target of `eprint`, `add_failure_detail`,
/// `attach_output` and `ExcludedTime` on this thread while alive.
class CaseContextScope {
 public:
  CaseContextScope(CaseResult& result, bool capture, std::chrono::nanoseconds& excluded);
  ~CaseContextScope();
  CaseContextScope(const CaseContextScope&) = delete;
  CaseContextScope& operator=(const CaseContextScope&) = delete;
};

}  // namespace runner
