#include "vorn/hook_idle.h"

#include <optional>

#include "vorn/echo_commune.h"
#include "vorn/home_lock.h"
#include "vorn/hook_input.h"
#include "vorn/perch.h"
#include "vorn/sentinel.h"
#include "vorn/spool.h"
#include "vorn/version_changelog.h"

namespace vorn {
namespace {

void keep_warning(std::string* warning, std::vector<std::string>* warnings) {
  if (!warning->empty()) warnings->push_back(std::move(*warning));
  warning->clear();
}

// The paths that emitted nothing end with the echo-commune step for the
// session's perch, if it has one.
bool finish_quietly(const Settings& settings, const HookInput& input, std::string* err) {
  std::optional<Perch> perch;
  if (!resolve_perch(settings.home, input.session_id, &perch, err)) return false;
  return !perch || spawn_echo_commune_if_live(settings.home, *perch, err);
}

// Same precedence counts as unchanged: a rebuild with other build metadata
// is not news, and the sentinel is left byte for byte as it is.
bool unchanged(const std::optional<Semver>& seen, const Semver& running) {
  return seen && compare_precedence(*seen, running) == 0;
}

// Records or announces a change, under the home lock. Returns with the lock
// released, so that the echo-commune step runs without it.
bool record_change(const Settings& settings, const HookInput& input, HookOutcome* outcome,
                   std::vector<std::string>* warnings, std::string* err) {
  const Semver& running = settings.running_version;
  std::optional<Semver> seen;
  {
    HomeLock lock;
    if (!lock.acquire(settings.home, settings.lock_wait, err) ||
        !remove_stale_sentinel_temporaries(settings.home, err))
      return false;
    // Read afresh: a run that held the lock before us may have announced
    // this very change and moved the sentinel on.
    if (!read_sentinel(settings.home, &seen, err)) return false;
    if (!seen) {
      *outcome = HookOutcome::kFirstInstall;
      if (!write_sentinel(settings.home, running, err)) return false;
    } else if (!unchanged(seen, running)) {
      std::optional<Perch> perch;
      if (!resolve_perch(settings.home, input.session_id, &perch, err)) return false;
      if (!perch) {
        *outcome = HookOutcome::kNoPerch;
        return true;
      }
      std::string warning;
      const std::string block = version_block(settings.changelog_path, *seen, running, &warning);
      keep_warning(&warning, warnings);
      // The new sentinel is written before the row is committed, so that a
      // home that cannot take it fails here, with nothing queued. Only a
      // failure between the commit and the rename can repeat the notice.
      StagedFile next;
      if (!stage_sentinel(settings.home, running, &next, err) ||
          !enqueue_message(spool_path(perch_dir(settings.home, perch->name)), kVersionChangeSender, block, err))
        return false;
      *outcome = HookOutcome::kEmitted;
      // The notice is out: the echo-commune step does not run after it.
      return next.commit(err);
    } else {
      *outcome = HookOutcome::kUnchanged;
    }
  }
  return finish_quietly(settings, input, err);
}

}  // namespace

bool run_hook_idle(const Settings& settings, int input_fd, HookOutcome* outcome,
                   std::vector<std::string>* warnings, std::string* err) {
  // The echo commune runs this hook itself; it must not even consume the
  // input meant for nobody.
  if (settings.echo_commune) {
    *outcome = HookOutcome::kEchoCommuneGuard;
    return true;
  }

  std::string warning;
  const HookInput input = read_hook_input(input_fd, &warning);
  keep_warning(&warning, warnings);
  if (input.stop_hook_active) {
    *outcome = HookOutcome::kStopHookActive;
    return true;
  }

  // The common case, an unchanged version, needs no lock: nothing is
  // written, and a sentinel that holds the running version stays so.
  std::optional<Semver> seen;
  if (!read_sentinel(settings.home, &seen, err)) return false;
  if (unchanged(seen, settings.running_version)) {
    *outcome = HookOutcome::kUnchanged;
    return finish_quietly(settings, input, err);
  }
  return record_change(settings, input, outcome, warnings, err);
}

}  // namespace vorn
