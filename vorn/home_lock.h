#pragma once

#include <chrono>
#include <string>

#include "vorn/unique_fd.h"

namespace vorn {

/// How long a run waits for another run's lock on the home before it gives
/// up. Runs hold it for a few milliseconds; far longer means a run is stuck.
inline constexpr std::chrono::milliseconds kHomeLockWait{3000};

/// An exclusive advisory lock (flock) on the home directory itself, held by
/// the runs that may rewrite the sentinel, from reading it to replacing it.
/// Locking the directory leaves no lock file behind. Other processes that
/// open the directory are unaffected; only flock on it waits. Released when
/// the object goes out of scope (or the process ends, however it ends).
class HomeLock {
 public:
  HomeLock() = default;
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  /// Takes the lock on `home`, waiting up to `wait` for a run that holds it.
  /// Fails when `home` cannot be opened, or with a message that says how
  /// long it waited when the lock stayed taken.
  bool acquire(const std::string& home, std::chrono::milliseconds wait, std::string* err);

 private:
  UniqueFd fd_;
};

}  // namespace vorn
