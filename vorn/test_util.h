#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/testing.h"

namespace vorn::testing {

/// The project's test directory (under the system's temporary directory,
/// or under `parent`), with its path as text as the tool's own code takes it.
class TempDir : public process::testing::TempDir {
 public:
  using process::testing::TempDir::TempDir;
  std::string path() const { return process::testing::TempDir::path().string(); }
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
