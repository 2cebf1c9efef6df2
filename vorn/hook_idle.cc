#include "vorn/hook_idle.h"

#include <optional>

#include "vorn/echo_commune.h"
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

  const Semver& running = settings.running_version;
  const std::optional<Semver> seen = read_sentinel(settings.home, &warning);
  keep_warning(&warning, warnings);
  if (!seen) {
    *outcome = HookOutcome::kFirstInstall;
    return write_sentinel(settings.home, running, err) && finish_quietly(settings, input, err);
  }
  // Same precedence counts as unchanged: a rebuild with other build metadata
  // is not news, and the sentinel is left byte for byte as it is.
  if (compare_precedence(*seen, running) == 0) {
    *outcome = HookOutcome::kUnchanged;
    return finish_quietly(settings, input, err);
  }

  std::optional<Perch> perch;
  if (!resolve_perch(settings.home, input.session_id, &perch, err)) return false;
  if (!perch) {
    *outcome = HookOutcome::kNoPerch;
    return true;
  }
  const std::string block = version_block(settings.changelog_path, *seen, running, &warning);
  keep_warning(&warning, warnings);
  if (!enqueue_message(spool_path(perch_dir(settings.home, perch->name)), kVersionChangeSender, block, err))
    return false;
  *outcome = HookOutcome::kEmitted;
  // The notice is out: the echo-commune step does not run after it.
  return write_sentinel(settings.home, running, err);
}

}  // namespace vorn
