#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace runner {

using Seconds = std::chrono::duration<double>;

/// What became of one case that ran, as every reporter sees it.
struct CaseResult {
  std::string name;
  bool passed = false;
  bool ignored = false;              ///< not run (every case under --bench); not passed either
  bool not_run = false;              ///< it threw `NotRun`: never really started, so never reported
  std::string message;               ///< why it failed; empty when it passed
  std::string output;                ///< what it printed, when output was captured
  std::vector<std::string> details;  ///< shown after the message when it failed
  std::string attached_stdout;       ///< output of what it ran, for JUnit
  std::string attached_stderr;
  Seconds duration{};                ///< its own time, waits excluded
};

}  // namespace runner
