/*
 * Bounded, EINTR-retrying file helpers. Failures are reported as "call what: strerror" strings
 * through `sys_error`. `read_file_at` and `read_stream` both use `read_up_to` to cap how many
 * bytes they keep. `list_directory` returns entry names without the dot entries. `StagedFile`
 * writes data to a uniquely named temporary beside its target in `stage`, then renames it into
 * place in `commit`; the temporary is unlinked whenever it is discarded, a step fails, or the
 * object is destroyed uncommitted.
 */
#include "vorn/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "vorn/unique_fd.h"

namespace vorn {

// For example, ("stat", "/h/x", ENOENT) gives "stat /h/x: No such file or directory", and an empty
// `what` gives "read: ..." with a single space.
std::string sys_error(std::string_view call, std::string_view what, int err) {
  std::string message(call);
  if (!what.empty()) {
    message += ' ';
    message += what;
  }
  message += ": ";
  message += std::strerror(err);
  return message;
}

// "a" and "a/" both join with "b" to "a/b"; an empty `dir` adds no slash, so the result is just
// "b".
std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

namespace {

// Reads until end of input into `*contents`, up to `max_bytes`. Returns
// kTooLarge as soon as one byte more than that arrives, leaving the rest
// unread.
ReadStatus read_up_to(int fd, std::size_t max_bytes, std::string_view what, std::string* contents,
                      std::string* err) {
  contents->clear();
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
    if (n < 0) {
      *err = sys_error("read", what, errno);
      return ReadStatus::kError;
    }
    if (n == 0) return ReadStatus::kOk;
    // The check comes before appending, so exactly `max_bytes` is accepted: with a cap of 10, 6
    // bytes and then 5 more make 11, which returns kTooLarge with `contents` emptied.
    if (contents->size() + static_cast<std::size_t>(n) > max_bytes) {
      contents->clear();
      return ReadStatus::kTooLarge;
    }
    contents->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ReadStatus read_file_at(int dirfd, const std::string& path, std::size_t max_bytes,
                        std::string* contents, std::string* err) {
  contents->clear();
  // O_NONBLOCK so that a FIFO planted in place of the file cannot stall the
  // open; it has no effect on a regular file.
  UniqueFd fd(retry_eintr([&] { return ::openat(dirfd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd.valid()) {
    // ENOTDIR, where a leading path component is a file, is treated the same as an absent file.
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::kMissing;
    *err = sys_error("open", path, errno);
    return ReadStatus::kError;
  }
  struct stat st;
  if (retry_eintr([&] { return ::fstat(fd.get(), &st); }) != 0) {
    *err = sys_error("fstat", path, errno);
    return ReadStatus::kError;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "open " + path + ": not a regular file";
    return ReadStatus::kError;
  }
  // Rejects early using the stat size; `read_up_to` still enforces the cap in case the file grows
  // after `fstat`.
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return ReadStatus::kTooLarge;
  contents->reserve(static_cast<std::size_t>(st.st_size));
  return read_up_to(fd.get(), max_bytes, path, contents, err);
}

namespace {

// An open directory stream, closed when it goes out of scope.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

bool list_directory(const std::string& path, std::vector<std::string>* names, std::string* err) {
  names->clear();
  UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) {
    // A missing directory is reported as success with an empty list.
    if (errno == ENOENT) return true;
    *err = sys_error("open", path, errno);
    return false;
  }
  DirStream dir(::fdopendir(fd.get()));
  if (dir.get() == nullptr) {
    *err = sys_error("fdopendir", path, errno);
    return false;
  }
  // Released only after `fdopendir` succeeds, because `closedir` then closes the descriptor; on
  // failure `UniqueFd` still owns and closes it.
  fd.release();  // now owned by the stream
  for (;;) {
    // `readdir` returns null both at the end and on error, so errno, reset here, is the only way
    // to tell them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) return true;
      *err = sys_error("readdir", path, errno);
      return false;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
}

ReadStatus read_stream(int fd, std::size_t max_bytes, std::string* contents, std::string* err) {
  const ReadStatus status = read_up_to(fd, max_bytes, "standard input", contents, err);
  // On kTooLarge the remaining input is read and thrown away until end of file, and kTooLarge is
  // still returned with empty contents; a read error during this drain becomes kError.
  if (status != ReadStatus::kTooLarge) return status;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
    if (n == 0) return ReadStatus::kTooLarge;
    if (n < 0) {
      *err = sys_error("read", "standard input", errno);
      return ReadStatus::kError;
    }
  }
}

bool write_all(int fd, std::string_view data, std::string_view what, std::string* err) {
  while (!data.empty()) {
    const ssize_t n = retry_eintr([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) {
      *err = sys_error("write", what, errno);
      return false;
    }
    // A short write advances past the bytes already written, and the loop writes the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Creates a new file next to `final_path` whose name no other writer uses:
// O_EXCL fails on a clash, and the name is varied until it does not.
UniqueFd create_temporary(const std::string& final_path, std::string* temp_path, std::string* err) {
  // Names take the form final path + infix + pid + "." + counter + "." + nanoseconds. Only EEXIST
  // triggers another try, up to 100 attempts; any other open error fails at once.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    *temp_path = final_path + std::string(kTemporaryInfix) + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
                 std::to_string(now.tv_nsec);
    UniqueFd fd(retry_eintr(
        [&] { return ::open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }));
    if (fd.valid()) return fd;
    if (errno != EEXIST) {
      *err = sys_error("open", *temp_path, errno);
      return UniqueFd();
    }
  }
  *err = "open " + final_path + ".tmp.*: no unused temporary name";
  return UniqueFd();
}

}  // namespace

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  // An empty `temp_path_` means nothing is staged or it was already committed, so repeated or
  // post-commit calls do nothing.
  if (temp_path_.empty()) return;
  retry_eintr([&] { return ::unlink(temp_path_.c_str()); });
  temp_path_.clear();
}

bool StagedFile::stage(const std::string& dir, std::string_view name, std::string_view data, std::string* err) {
  // Staging again first removes any earlier uncommitted temporary.
  discard();
  final_path_ = join_path(dir, name);
  std::string temp_path;
  UniqueFd fd = create_temporary(final_path_, &temp_path, err);
  if (!fd.valid()) return false;
  // Set only once the file exists, so a failed create never leads `discard` to unlink a name this
  // object did not create.
  temp_path_ = std::move(temp_path);
  if (!write_all(fd.get(), data, temp_path_, err)) {
    discard();
    return false;
  }
  // A failing close also discards the temporary, so `commit` never publishes it.
  if (::close(fd.release()) != 0) {
    *err = sys_error("close", temp_path_, errno);
    discard();
    return false;
  }
  return true;
}

bool StagedFile::commit(std::string* err) {
  if (temp_path_.empty()) {
    *err = "rename " + final_path_ + ": nothing staged";
    return false;
  }
  // The temporary sits in the same directory as the target, so rename replaces the target in one
  // step and readers see either the old or the new contents.
  if (retry_eintr([&] { return ::rename(temp_path_.c_str(), final_path_.c_str()); }) != 0) {
    *err = sys_error("rename", temp_path_ + " to " + final_path_, errno);
    discard();
    return false;
  }
  // Cleared so the destructor's `discard` does not touch the path after the rename.
  temp_path_.clear();
  return true;
}

bool touch_file(const std::string& path, std::string* err) {
  // Without O_TRUNC an existing file keeps its contents; a new one is created with mode 0644 as
  // limited by the umask.
  UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }));
  if (!fd.valid()) {
    *err = sys_error("open", path, errno);
    return false;
  }
  if (::close(fd.release()) != 0) {
    *err = sys_error("close", path, errno);
    return false;
  }
  return true;
}

}  // namespace vorn
