#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::testing {

/// A fresh directory under the system's temporary directory (or under
/// `parent`, when given), removed with its contents at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `path()` joined with `relative`.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

/// Writes `contents` to `path`, creating parent directories. Fails the test
/// on error.
void write_file(const std::string& path, std::string_view contents);

/// The whole content of `path`, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

bool exists(const std::string& path);

/// The six-release changelog, 1.10.10 down to 1.10.5.
extern const std::string_view kStandardChangelog;
/// Only the 1.10.9 release.
extern const std::string_view kOneEntryChangelog;

/// Registers a ready perch `name` under `home` with the given session and
/// mode, in the record format perches write.
void register_perch(const std::string& home, const std::string& name, const std::string& session_id,
                    const std::string& mode = "listen");

/// The bodies of the rows from `sender` in `spool`, oldest first; empty when
/// the database is missing.
std::vector<std::string> spool_bodies(const std::string& spool, std::string_view sender = "version-change");

}  // namespace vorn::testing
