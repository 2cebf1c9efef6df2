#pragma once

#include <mutex>

namespace harness {

/// A hold on the environment lock, the one process-wide lock that serialises
/// every case's use of the process environment, its sandbox and the tool.
/// Released when the hold is destroyed, on every path out of the case.
class EnvLockHold {
 public:
  EnvLockHold(EnvLockHold&&) noexcept = default;
  EnvLockHold& operator=(EnvLockHold&&) noexcept = default;

 private:
  friend EnvLockHold take_env_lock();
  explicit EnvLockHold(std::unique_lock<std::mutex> hold) : hold_(std::move(hold)) {}
  std::unique_lock<std::mutex> hold_;
};

/// Blocks until no other case holds the environment lock and returns the
/// hold. Not re-entrant: a thread that already holds it must not take it
/// again. A previous holder that failed leaves nothing behind: the lock is
/// simply free again.
[[nodiscard]] EnvLockHold take_env_lock();

}  // namespace harness
