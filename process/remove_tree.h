#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace process {

/// Something a removal had to leave behind, and why.
struct Leftover {
  std::string path;
  std::string reason;  ///< the failing call and its system error, or what was refused
};

/// Removes `root` and everything beneath it, for trees that someone else
/// filled and may have made hostile:
/// - works with directory descriptors (openat/unlinkat), so depth and path
///   length are unbounded, and holds at most three descriptors at a time;
/// - never follows a symbolic link (a link is removed, not its target);
/// - never crosses into another file system or mount: a mount point beneath
///   `root` is detached (umount2 MNT_DETACH) where permitted, otherwise it is
///   left and never descended into;
/// - gives directories back the owner's permissions a tree took away.
/// Always finishes. Returns what is left, each named once; empty when `root`
/// is gone (or was never there).
std::vector<Leftover> remove_tree(const std::filesystem::path& root);

}  // namespace process
