#include "harness/env_lock.h"

#include "runner/capture.h"

namespace harness {
namespace {
// Constant-initialised before main runs; never created lazily by a case.
constinit std::mutex env_mutex;
}  // namespace

EnvLockHold take_env_lock() {
  // Waiting for another case is not this case's time.
  const runner::ExcludedTime waiting;
  return EnvLockHold(std::unique_lock<std::mutex>(env_mutex));
}

}  // namespace harness
