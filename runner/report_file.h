#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace runner {

/// A file a report is written to (--junit, --logfile), written the way the
/// target's kind allows, never damaging what the path names:
/// - a regular file, or nothing yet, is replaced atomically, through a
///   temporary file beside it and a rename, so that a reader never sees half
///   a report;
/// - a symlink is followed, and what it leads to is written by its own kind
///   (the link itself stays);
/// - anything else (a character device such as /dev/null, a FIFO, an open
///   descriptor named through /dev/fd/N, /dev/stdout or /proc) is opened and
///   written in place, as a shell redirection would write it; a regular file
///   reached through an open descriptor is appended to, after what the
///   run already wrote there.
/// Nothing that is not a regular file is ever replaced.
class ReportFile {
 public:
  /// Creates the missing directories above `path` and checks that it can be
  /// written, so that a bad path is found before any case runs. `what`
  /// names the report in errors ("JUnit report"). Throws
  /// `std::runtime_error` naming the report, the path, the call and the
  /// system error.
  ReportFile(std::filesystem::path path, std::string what);

  /// Writes `placeholder` now when the target is replaced (a regular file or
  /// none), so that the file exists from the start of the run; in-place
  /// targets are left alone until the real write. Throws as above.
  void prepare(std::string_view placeholder) const;

  /// Writes `document` as the report's whole content. Throws as above.
  void write(std::string_view document) const;

 private:
  /// Sets `target_` to what the links from `path_` lead to, and whether it
  /// is written in place.
  void follow_links();
  [[noreturn]] void fail(std::string_view call) const;
  void replace(std::string_view document) const;
  void write_in_place(std::string_view document) const;

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // where the links lead; what is written
  std::string what_;
  bool in_place_ = false;
  bool append_ = false;
};

}  // namespace runner
