#include "vorn/version_remind.h"

#include <optional>

#include "vorn/home_lock.h"
#include "vorn/semver.h"
#include "vorn/sentinel.h"

namespace vorn {

bool run_version_remind(const Settings& settings, std::string_view version, std::string* err) {
  const std::optional<Semver> parsed = Semver::parse(version);
  if (!parsed) {
    *err = "the version is not valid semver (MAJOR.MINOR.PATCH, e.g. 1.10.9)";
    return false;
  }
  if (!sentinel_fits(*parsed, err)) return false;
  // Under the home lock, so that the sentinel does not change between a
  // hook run's reading it and its replacing it.
  HomeLock lock;
  return lock.acquire(settings.home, settings.lock_wait, err) &&
         remove_stale_sentinel_temporaries(settings.home, err) && write_sentinel(settings.home, *parsed, err);
}

}  // namespace vorn
