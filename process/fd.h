#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace process {

/// An owned file descriptor, closed when it goes out of scope. The one
/// descriptor owner on the suite's side.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the descriptor it holds, ignoring any error (for paths where
  /// nothing written through it matters any more), and takes `fd`.
  void reset(int fd = -1) {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Closes the descriptor now; throws `std::system_error` ("close: ...")
  /// when the system reports an error, as a write that was deferred may
  /// only fail here. The descriptor is gone either way.
  void close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "close");
  }

 private:
  int fd_ = -1;
};

}  // namespace process
