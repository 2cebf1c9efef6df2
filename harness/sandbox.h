#pragma once

#include <filesystem>

namespace harness {

/// A fresh, empty, uniquely named directory in the system's temporary
/// directory (`TMPDIR`, else /tmp), known by its absolute path. Removed with
/// everything in it when the sandbox is destroyed; a removal that fails is
/// ignored.
class Sandbox {
 public:
  /// Creates the directory with mkdtemp; throws `CaseFailure` naming the call
  /// and the system error when it cannot.
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Leaves the directory in place when the sandbox is destroyed.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace harness
