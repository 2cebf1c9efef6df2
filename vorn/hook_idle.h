#pragma once

#include <string>
#include <vector>

#include "vorn/settings.h"

namespace vorn {

/// How a `hook-idle` run ended.
enum class HookOutcome {
  kEchoCommuneGuard,  ///< VORN_ECHO_COMMUNE=1: nothing read, nothing touched.
  kStopHookActive,    ///< The host is in a stop hook's continuation.
  kFirstInstall,      ///< No usable sentinel: recorded the running version.
  kUnchanged,         ///< The sentinel already holds the running version.
  kNoPerch,           ///< Version changed, but no perch to tell: left for a later run.
  kEmitted,           ///< Version block queued, sentinel moved on.
};

/// Runs the idle hook: notices when the version this tool runs as differs
/// from the one in the sentinel, and then queues one version block in the
/// spool of the perch whose session the hook input (read from `input_fd`)
/// names, and only after that is committed records the new version. Writes
/// nothing to standard output. Problems that do not stop the run are added to
/// `*warnings`. Fails when the spool, the sentinel or a marker cannot be
/// written; a failed enqueue leaves the sentinel as it was, so the notice is
/// retried on the next run.
bool run_hook_idle(const Settings& settings, int input_fd, HookOutcome* outcome,
                   std::vector<std::string>* warnings, std::string* err);

}  // namespace vorn
