#include "harness/env_guard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "harness/check.h"

namespace harness {
namespace {

constexpr const char* kHome = "ZEM_HOME";
constexpr const char* kPluginRoot = "ZUZUZA_PLUGIN_ROOT";
constexpr const char* kVersion = "ZEM_OVERRIDE_PKG_VERSION";

// Saved as raw bytes: a value that is not valid text still comes back exactly.
std::optional<std::string> save(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

/// Sets `name` to `value`, or removes it when there is none.
/// Returns an error text, empty on success.
std::string put_var(const char* name, const std::optional<std::string>& value) {
  const int rc = value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  if (rc == 0) return {};
  const int err = errno;
  return std::string(value ? "setenv " : "unsetenv ") + name + ": " + std::strerror(err);
}

}  // namespace

EnvGuard::EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
                   std::optional<std::string_view> version)
    : edits_{{kHome, home.string()},
             {kPluginRoot, plugin_root.string()},
             {kVersion, version ? std::optional<std::string>(std::string(*version)) : std::nullopt}},
      saved_home_(save(kHome)),
      saved_plugin_root_(save(kPluginRoot)),
      saved_version_(save(kVersion)) {
  std::string error = put_var(kHome, home.string());
  if (error.empty()) error = put_var(kPluginRoot, plugin_root.string());
  if (error.empty()) {
    error = put_var(kVersion, version ? std::optional<std::string>(std::string(*version)) : std::nullopt);
  }
  if (!error.empty()) {
    // The destructor will not run for a guard whose construction failed, so
    // put back what was already changed before reporting.
    put_var(kHome, saved_home_);
    put_var(kPluginRoot, saved_plugin_root_);
    put_var(kVersion, saved_version_);
    fail(std::move(error));
  }
}

EnvGuard::~EnvGuard() {
  put_var(kHome, saved_home_);
  put_var(kPluginRoot, saved_plugin_root_);
  put_var(kVersion, saved_version_);
}

}  // namespace harness
