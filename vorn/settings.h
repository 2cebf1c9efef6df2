#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "vorn/home_lock.h"
#include "vorn/semver.h"

namespace vorn {

/// The version this tool was built as.
const Semver& built_in_version();

/// What the tool takes from its environment.
struct Settings {
  /// The version this tool runs as: ZEM_OVERRIDE_PKG_VERSION when that is a
  /// valid SemVer version, else the version built in.
  Semver running_version = built_in_version();
  /// The user's home for this tool: ZEM_HOME, else HOME.
  std::string home;
  /// CHANGELOG.md under ZUZUZA_PLUGIN_ROOT, else under the home.
  std::string changelog_path;
  /// Set when VORN_ECHO_COMMUNE is "1": this process is the echo commune's
  /// own run and must leave the version notice alone.
  bool echo_commune = false;
  /// How long a run waits for another run's lock on the home. Not taken
  /// from the environment; the tests shorten it.
  std::chrono::milliseconds lock_wait = kHomeLockWait;
};

/// Looks up an environment variable; nullptr when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

/// Reads the settings through `lookup`. An empty variable counts as unset.
/// Fails only when neither ZEM_HOME nor HOME names a home.
bool load_settings(const EnvLookup& lookup, Settings* settings, std::string* err);

}  // namespace vorn
