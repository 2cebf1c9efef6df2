#pragma once

#include <filesystem>

#include "process/temp_dir.h"

namespace harness {

/// A fresh, empty directory that a case uses as its home: `home` inside a
/// private, uniquely named parent in the system's temporary directory
/// (`TMPDIR`, else /tmp), `vorn-acceptance-XXXXXX/home`. The parent is what
/// is removed, so a home the tool renamed or replaced within it goes too.
/// Removal never follows a link and never crosses a mount (see
/// `process::remove_tree`); whatever it has to leave is named in the case's
/// output, and the case result stands.
class Sandbox {
 public:
  /// Creates the parent with mkdtemp and the home in it; throws naming the
  /// call and the system error when it cannot.
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  /// The home: absolute, used unchanged wherever a case passes its sandbox.
  const std::filesystem::path& path() const { return path_; }

  /// Leaves the whole private parent in place when the sandbox is destroyed.
  void keep() { keep_ = true; }

 private:
  process::TempDir parent_;
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace harness
