#include "runner/report_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace runner {
namespace {

// As many links as the kernel follows before it gives ELOOP.
constexpr int kMaxLinks = 40;

/// A name of a process's open file: writing it must reach that very file,
/// so it is never resolved further nor replaced.
bool names_open_file(const std::string& path) {
  return path.starts_with("/proc/") || path.starts_with("/dev/fd/") || path == "/dev/stdout" ||
         path == "/dev/stderr";
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// Writes all of `bytes` and closes `file`, whose close is where a full disk
/// may show itself; the name of the call that failed, or nothing.
std::optional<std::string_view> write_and_close(File file, std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return "fwrite";
  if (std::fclose(file.release()) != 0) return "fclose";
  return std::nullopt;
}

}  // namespace

ReportFile::ReportFile(std::filesystem::path path, std::string what)
    : path_(std::move(path)), target_(path_), what_(std::move(what)) {
  const std::filesystem::path parent = path_.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      throw std::runtime_error("cannot write " + what_ + " '" + path_.string() +
                               "': create_directories: " + error.message());
    }
  }
  follow_links();
  if (!in_place_) return;
  struct stat status {};
  if (::stat(target_.c_str(), &status) != 0) fail("stat");
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    fail("open");
  }
  // Through an open descriptor, a regular file already holds what the run
  // wrote to it (a console report on /dev/stdout, say).
  append_ = S_ISREG(status.st_mode);
  if (::access(target_.c_str(), W_OK) != 0) fail("access");
}

void ReportFile::follow_links() {
  // By hand, so that the file finally named can be replaced beside itself
  // while every link on the way stays.
  for (int links = 0;; ++links) {
    if (names_open_file(target_.string())) {
      in_place_ = true;
      return;
    }
    struct stat status {};
    if (::lstat(target_.c_str(), &status) != 0) {
      if (errno != ENOENT) fail("lstat");
      return;  // nothing there yet: created by the replacement
    }
    if (!S_ISLNK(status.st_mode)) {
      in_place_ = !S_ISREG(status.st_mode);
      return;
    }
    if (links == kMaxLinks) {
      errno = ELOOP;
      fail("readlink");
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(target_.c_str(), buffer, sizeof buffer);
    if (n < 0) fail("readlink");
    const std::filesystem::path link(std::string(buffer, static_cast<std::size_t>(n)));
    target_ = link.is_absolute() ? link : target_.parent_path() / link;
  }
}

void ReportFile::prepare(std::string_view placeholder) const {
  if (!in_place_) replace(placeholder);
}

void ReportFile::write(std::string_view document) const {
  if (in_place_) {
    write_in_place(document);
  } else {
    replace(document);
  }
}

void ReportFile::fail(std::string_view call) const {
  throw std::runtime_error("cannot write " + what_ + " '" + path_.string() + "': " + std::string(call) + ": " +
                           std::strerror(errno));
}

void ReportFile::write_in_place(std::string_view document) const {
  File file(std::fopen(target_.c_str(), append_ ? "ae" : "we"));
  if (!file) fail("fopen");
  if (const auto failed = write_and_close(std::move(file), document)) fail(*failed);
}

void ReportFile::replace(std::string_view document) const {
  std::string temporary = target_.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail("mkstemp");
  const auto give_up = [&](std::string_view call) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    fail(call);
  };
  File file(::fdopen(fd, "w"));
  if (!file) {
    ::close(fd);
    give_up("fdopen");
  }
  if (const auto failed = write_and_close(std::move(file), document)) give_up(*failed);
  // mkstemp makes the file private; a report is for everyone who reads the
  // directory.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::chmod(temporary.c_str(), 0666 & ~mask) != 0) give_up("chmod");
  if (::rename(temporary.c_str(), target_.c_str()) != 0) give_up("rename");
}

}  // namespace runner
