#pragma once

// The suite's own options, in one value: the entry point's option callbacks
// write it, then hand it over once before any case runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "harness/stream_text.h"
#include "process/process.h"

namespace harness {

struct Settings {
  /// The `vorn` executable to check, as the user named it; when absent,
  /// `vorn` next to the suite's own executable, or else the reference tool
  /// installed with the suite.
  std::optional<std::filesystem::path> tool;
  /// Where `tool` came from, for errors about it: "--tool" or "VORN_TOOL".
  std::string tool_source;
  /// A tool run's time limit (--timeout); none when absent.
  std::optional<std::chrono::milliseconds> timeout;
  /// How long a tool run's output may stay open after the tool exited
  /// (--leak-timeout).
  std::chrono::milliseconds leak_timeout = process::kDefaultLeakTimeout;
  /// Raw bytes past which one output stream of a tool run fails the run.
  std::uint64_t stream_limit = kDefaultStreamLimit;
  /// Keep the sandbox of every failing case (--keep-sandbox).
  bool keep_sandbox = false;
};

/// The settings in use: the last `SettingsInUse` alive, else the defaults.
const Settings& settings();

/// Puts `settings` in use while it lives. The entry point makes one once the
/// command line is parsed, before any case runs, and keeps it until the last
/// case ended; a test makes one around what it runs. Not for use while a
/// case is running on another thread.
class SettingsInUse {
 public:
  explicit SettingsInUse(Settings settings);
  ~SettingsInUse();
  SettingsInUse(const SettingsInUse&) = delete;
  SettingsInUse& operator=(const SettingsInUse&) = delete;

 private:
  Settings settings_;
  const Settings* previous_;
};

}  // namespace harness
