#include "vorn/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "vorn/file_io.h"

namespace vorn {

bool HomeLock::acquire(const std::string& home, std::chrono::milliseconds wait, std::string* err) {
  UniqueFd fd(retry_eintr([&] { return ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) {
    *err = sys_error("open", home, errno);
    return false;
  }
  // flock has no timeout of its own, so a held lock is polled, with pauses
  // growing from 1 ms to 16 ms: a waiter gets the lock soon after its
  // holder lets go, without spinning.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      *err = sys_error("flock", home, error);
      if (error == EWOULDBLOCK)
        *err += " (another run kept the home locked for " + std::to_string(wait.count()) + " ms)";
      return false;
    }
    const struct timespec ts {0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
    ::nanosleep(&ts, nullptr);
    pause = std::min(pause * 2, std::chrono::milliseconds{16});
  }
  fd_ = std::move(fd);
  return true;
}

}  // namespace vorn
