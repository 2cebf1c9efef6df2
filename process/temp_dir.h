#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "process/remove_tree.h"

namespace process {

/// A fresh, empty, uniquely named directory, made by mkdtemp and known by its
/// absolute path. Removed with everything in it (see `remove_tree`) when the
/// object goes, unless kept.
class TempDir {
 public:
  /// `parent`/`prefix`XXXXXX; `parent` defaults to TMPDIR, else /tmp, made
  /// absolute. Throws std::system_error naming mkdtemp, the pattern and the
  /// system error.
  explicit TempDir(std::string_view prefix, std::filesystem::path parent = {});
  /// Removes the directory unless kept or removed already; what cannot be
  /// removed stays, unreported. Call `remove()` to hear about it.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Removes the directory now and returns what could not be removed.
  std::vector<Leftover> remove();

  /// Leaves the directory in place when the object goes.
  void keep() { done_ = true; }

 private:
  std::filesystem::path path_;
  bool done_ = false;
};

}  // namespace process
