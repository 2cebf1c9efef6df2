/*
 * Writes or reads a whole file through a raw descriptor owned by Fd, retrying calls that a signal
 * interrupts.
 */
#include "process/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "process/fd.h"

namespace process {
namespace {

[[noreturn]] void fail_call(const char* call, const std::filesystem::path& path, int err) {
  throw std::system_error(err, std::generic_category(), std::string(call) + " " + path.string());
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // New files get mode 0644 as masked by the process umask; an existing file is truncated before
  // writing.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) fail_call("open", path, errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_call("write", path, errno);
    }
    // A write may take fewer bytes than asked, so the loop continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Closed by hand so that a write-back error is reported, not lost.
  if (::close(fd.release()) != 0) fail_call("close", path, errno);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // A read failure discards what was already read, so a caller never gets partial content.
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace process
