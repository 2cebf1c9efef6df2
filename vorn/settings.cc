#include "vorn/settings.h"

#include <cstdlib>

#include "vorn/file_io.h"

#ifndef VORN_BUILD_VERSION
#error "VORN_BUILD_VERSION must name the version this tool is built as"
#endif

namespace vorn {

const Semver& built_in_version() {
  static const Semver version = [] {
    std::optional<Semver> v = Semver::parse(VORN_BUILD_VERSION);
    if (!v) std::abort();  // a build defect, caught by the tests
    return *std::move(v);
  }();
  return version;
}

bool load_settings(const EnvLookup& lookup, Settings* settings, std::string* err) {
  auto get = [&](const char* name) -> std::string {
    const char* value = lookup(name);
    return value == nullptr ? std::string() : std::string(value);
  };

  // A junk override falls back to the built-in version rather than being
  // written into the sentinel or a version block.
  const std::optional<Semver> override_version = Semver::parse(get("ZEM_OVERRIDE_PKG_VERSION"));
  settings->running_version = override_version ? *override_version : built_in_version();

  settings->home = get("ZEM_HOME");
  if (settings->home.empty()) settings->home = get("HOME");
  if (settings->home.empty()) {
    *err = "neither ZEM_HOME nor HOME is set";
    return false;
  }

  std::string plugin_root = get("ZUZUZA_PLUGIN_ROOT");
  settings->changelog_path = join_path(plugin_root.empty() ? settings->home : plugin_root, "CHANGELOG.md");
  settings->echo_commune = get("VORN_ECHO_COMMUNE") == "1";
  return true;
}

}  // namespace vorn
