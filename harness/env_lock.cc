#include "harness/env_lock.h"

#include <condition_variable>
#include <mutex>

#include "runner/capture.h"
#include "runner/test_main.h"

namespace harness {
namespace {

struct EnvLock {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
  bool interrupted = false;
};

// Made before main runs; never created lazily by a case.
EnvLock env_lock;

}  // namespace

EnvLockHold take_env_lock() {
  // Waiting for another case is not this case's time.
  const runner::ExcludedTime waiting;
  std::unique_lock<std::mutex> hold(env_lock.mutex);
  env_lock.freed.wait(hold, [] { return !env_lock.taken || env_lock.interrupted; });
  if (env_lock.interrupted) throw runner::NotRun("interrupted before it started");
  env_lock.taken = true;
  return EnvLockHold();
}

EnvLockHold::~EnvLockHold() {
  if (!held_) return;
  {
    const std::lock_guard<std::mutex> hold(env_lock.mutex);
    env_lock.taken = false;
  }
  env_lock.freed.notify_one();
}

void interrupt_env_lock() {
  {
    const std::lock_guard<std::mutex> hold(env_lock.mutex);
    env_lock.interrupted = true;
  }
  env_lock.freed.notify_all();
}

}  // namespace harness
