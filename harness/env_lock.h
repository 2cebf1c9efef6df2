#pragma once

namespace harness {

/// A hold on the environment lock, the one process-wide lock that serialises
/// every case's use of the process environment, its sandbox and the tool.
/// Released when the hold is destroyed, on every path out of the case.
class EnvLockHold {
 public:
  EnvLockHold(EnvLockHold&& other) noexcept : held_(other.held_) { other.held_ = false; }
  EnvLockHold& operator=(EnvLockHold&&) = delete;
  EnvLockHold(const EnvLockHold&) = delete;
  ~EnvLockHold();

 private:
  friend EnvLockHold take_env_lock();
  EnvLockHold() = default;
  bool held_ = true;
};

/// Blocks until no other case holds the environment lock and returns the
/// hold. Not re-entrant: a thread that already holds it must not take it
/// again. A previous holder that failed leaves nothing behind: the lock is
/// simply free again. Once `interrupt_env_lock` was called, throws
/// `runner::NotRun` instead, at once or as soon as it is called: a case that
/// has not begun does not begin.
[[nodiscard]] EnvLockHold take_env_lock();

/// Makes every waiting and every later `take_env_lock` throw
/// `runner::NotRun`. Safe to call from any thread.
void interrupt_env_lock();

}  // namespace harness
