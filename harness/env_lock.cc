#include "harness/env_lock.h"

namespace harness {
namespace {
// Constant-initialised before main runs; never created lazily by a case.
constinit std::mutex env_mutex;
}  // namespace

EnvLockHold take_env_lock() { return EnvLockHold(std::unique_lock<std::mutex>(env_mutex)); }

}  // namespace harness
