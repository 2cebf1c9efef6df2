#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// "<call> <what>: <strerror(err)>", the form every failed system call is
/// reported in.
std::string sys_error(std::string_view call, std::string_view what, int err);

/// `dir` and `name` joined with one slash.
std::string join_path(std::string_view dir, std::string_view name);

/// How a read of a whole file or stream ended.
enum class ReadStatus {
  kOk,        ///< `*contents` holds every byte.
  kMissing,   ///< The file, or a directory on its path, does not exist.
  kTooLarge,  ///< There were more than `max_bytes` bytes; `*contents` is empty.
  kError,     ///< `*err` names the failed call.
};

/// Reads the regular file `path` (relative paths against `dirfd`, which may
/// be AT_FDCWD) whole, if it holds at most `max_bytes` bytes. Anything that is
/// not a regular file, a FIFO included, is an error and is never waited on.
ReadStatus read_file_at(int dirfd, const std::string& path, std::size_t max_bytes,
                        std::string* contents, std::string* err);

/// The names in directory `path`, "." and ".." left out, in the order the
/// directory gives them; none when `path` does not exist. Fails, with the
/// failed call in `*err`, when it is not a directory or cannot be listed.
bool list_directory(const std::string& path, std::vector<std::string>* names, std::string* err);

/// Reads `fd` to end of input. Keeps the bytes if there are at most
/// `max_bytes` of them; past that reads on to the end, discarding, so that a
/// writer is never left blocked or hit by a broken pipe.
ReadStatus read_stream(int fd, std::size_t max_bytes, std::string* contents, std::string* err);

/// Writes all of `data` to `fd`; `what` names the file in the error.
bool write_all(int fd, std::string_view data, std::string_view what, std::string* err);

/// What a staged file's temporary name puts between the final name and its
/// unique part: `name` + kTemporaryInfix + "<pid>.<counter>.<nanoseconds>".
inline constexpr std::string_view kTemporaryInfix = ".tmp.";

/// A new content for `dir`/`name`, written in full to a new, uniquely named
/// temporary file in `dir` but not yet in place. `commit` renames it over
/// `name`, so that readers see the old content or the new, never a mix; a
/// staged file that is never committed is removed when it goes out of scope,
/// leaving `name` as it was. Nothing is synced to disk.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  /// Creates the temporary and writes `data` to it. On failure nothing is
  /// left behind. Must be called once, before `commit`.
  bool stage(const std::string& dir, std::string_view name, std::string_view data, std::string* err);

  /// Renames the staged temporary over the final name. On failure the
  /// temporary is removed and the final name is as it was.
  bool commit(std::string* err);

 private:
  void discard();

  std::string final_path_;
  std::string temp_path_;  // empty when nothing is staged
};

/// Creates `path` as an empty file if nothing is there; an existing file is
/// left as it is.
bool touch_file(const std::string& path, std::string* err);

}  // namespace vorn
