#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/process.h"

namespace harness {

/// Points the process environment at a case's sandbox for the life of the
/// guard. Construction saves `ZEM_HOME`, `ZUZUZA_PLUGIN_ROOT` and
/// `ZEM_OVERRIDE_PKG_VERSION` (raw bytes, whatever they hold), then sets the
/// first two to `home` and `plugin_root` and sets the third to `version`, or
/// removes it when there is none. Destruction puts each variable back exactly
/// as it was: set to its old bytes, or unset if it was unset.
///
/// Only to be constructed and destroyed while the environment lock is held.
class EnvGuard {
 public:
  /// Throws `CaseFailure` naming the call and the system error when a
  /// variable cannot be set or removed.
  EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
           std::optional<std::string_view> version);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  /// What the guard changed, in order, as edits over the environment it
  /// found: what a shell must do to see what the case's tool runs inherit.
  const std::vector<process::EnvEdit>& edits() const { return edits_; }

 private:
  std::vector<process::EnvEdit> edits_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_plugin_root_;
  std::optional<std::string> saved_version_;
};

}  // namespace harness
