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
/// `*warnings`.
///
/// A run that may record or announce a change holds the home lock (HomeLock)
/// from reading the sentinel to replacing it, so that runs started together
/// announce a change once; one that cannot get the lock within
/// `settings.lock_wait` fails and writes nothing. The guarded runs (echo
/// commune, stop hook active) and the unchanged version take no lock.
///
/// Fails when the sentinel exists but cannot be read, or when the spool, the
/// sentinel or a marker cannot be written. The new sentinel is written to a
/// temporary before the row is committed, so a failure up to the commit
/// leaves the sentinel and the spool as they were and the notice is retried
/// on the next run; only a failure between the commit and the rename of the
/// sentinel lets the next run queue the notice once more.
bool run_hook_idle(const Settings& settings, int input_fd, HookOutcome* outcome,
                   std::vector<std::string>* warnings, std::string* err);

}  // namespace vorn
