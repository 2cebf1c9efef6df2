/*
 * Tests for remove_tree on trees that fight back: links pointing outside, a FIFO, directories
 * whose permissions were taken away, nesting far deeper than one path can name, a root swapped for
 * a link, and a bind mount inside. Each test builds its tree under a temporary directory and calls
 * remove_tree. It then expects no leftovers, the root gone, and the file outside the tree
 * unchanged.
 */
#include "process/remove_tree.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/fd.h"
#include "process/testing.h"

namespace process {
namespace {

namespace fs = std::filesystem;

// Each leftover is shown with its reason, so a failed comparison against the empty vector prints
// why each entry stayed.
std::vector<std::string> paths_of(const std::vector<Leftover>& left) {
  std::vector<std::string> paths;
  for (const Leftover& item : left) paths.push_back(item.path + " (" + item.reason + ")");
  return paths;
}

/// Files and directories a careless tool leaves: links out, a FIFO, and
/// directories whose permissions were taken away.
void build_hostile_tree(const fs::path& root, const fs::path& outside) {
  fs::create_directories(root / "a" / "b");
  testing::write_file(root / "a" / "b" / "file", "x");
  // A link to a directory outside: removal must unlink the link, never descend through it into
  // `outside`.
  fs::create_directory_symlink(outside, root / "link-to-dir");
  fs::create_symlink(outside / "keep", root / "a" / "link-to-file");
  fs::create_symlink(root / "nowhere", root / "dangling");
  ASSERT_EQ(::mkfifo((root / "a" / "fifo").c_str(), 0600), 0);
  fs::create_directories(root / "closed" / "inner");
  testing::write_file(root / "closed" / "inner" / "f", "x");
  fs::create_directories(root / "read-only");
  testing::write_file(root / "read-only" / "f", "x");
  // The inner directory is closed first; once `closed` has mode 0 its entries can no longer be
  // reached to change them.
  ASSERT_EQ(::chmod((root / "closed" / "inner").c_str(), 0), 0);
  ASSERT_EQ(::chmod((root / "closed").c_str(), 0), 0);
  // Mode 0500 keeps search but denies write, so `f` cannot be unlinked until the owner's
  // permissions are given back.
  ASSERT_EQ(::chmod((root / "read-only").c_str(), 0500), 0);
}

TEST(RemoveTree, RemovesHostileTreeAndNothingOutside) {
  const testing::TempDir dir;
  const fs::path outside = dir.subdir("outside");
  testing::write_file(outside / "keep", "outside text");
  const fs::path root = dir.path() / "tree";
  build_hostile_tree(root, outside);

  EXPECT_EQ(paths_of(remove_tree(root)), std::vector<std::string>{});
  // symlink_status, so a link left at the root still counts as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(testing::read_file(outside / "keep"), "outside text");
}

// Permissions only stop someone who is not root: build and remove the tree as
// an ordinary user when the test runs as root.
TEST(RemoveTree, GivesBackPermissionsAsAnOrdinaryUser) {
  const testing::TempDir dir;
  // Open to all, so the child running as uid 65534 can create entries here.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const fs::path outside = dir.path() / "outside";
  const fs::path root = dir.path() / "tree";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root ignores permission bits, so the test drops to uid 65534; exit 90 and 91 tell a failed
    // switch or a failed build apart from a failed removal (1).
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(90);
    try {
      fs::create_directories(outside);
      testing::write_file(outside / "keep", "outside text");
      build_hostile_tree(root, outside);
    } catch (...) {
      ::_exit(91);
    }
    const bool removed = remove_tree(root).empty() && !fs::exists(fs::symlink_status(root));
    ::_exit(removed && testing::read_file(outside / "keep") == "outside text" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Deeper than any path the kernel takes in one call, with a descriptor limit
// far below the depth. In memory where there is a tmpfs: on a disk, removing
// 30,000 nested directories takes minutes whoever does it.
TEST(RemoveTree, RemovesAVeryDeepTreeWithFewDescriptors) {
  // Prefers /dev/shm, where it exists, as the base directory, so the 30,000 levels are not created
  // and removed on disk.
  const testing::TempDir dir(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::path());
  const fs::path root = dir.subdir("deep");
  {
    Fd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Each level is made and opened relative to the last descriptor, so no path longer than "d" is
    // ever passed; the full path would be about 60,000 bytes.
    for (int depth = 0; depth < 30000; ++depth) {
      ASSERT_EQ(::mkdirat(current.get(), "d", 0700), 0) << depth;
      current.reset(::openat(current.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(current.valid()) << depth;
    }
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Sixteen descriptors against 30,000 levels: only a walk that keeps few directories open can
  // finish.
  low.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::vector<Leftover> left = remove_tree(root);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(paths_of(left), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root));
}

TEST(RemoveTree, RootReplacedByALinkRemovesOnlyTheLink) {
  const testing::TempDir dir;
  const fs::path target = dir.subdir("target");
  testing::write_file(target / "keep", "x");
  fs::create_directory_symlink(target, dir.path() / "root");
  EXPECT_EQ(paths_of(remove_tree(dir.path() / "root")), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "root")));
  EXPECT_EQ(testing::read_file(target / "keep"), "x");
  // A root that never existed is not an error: nothing is left.
  EXPECT_EQ(paths_of(remove_tree(dir.path() / "never-there")), std::vector<std::string>{});
}

TEST(RemoveTree, DetachesABindMountAndLeavesItsFilesAlone) {
  const testing::TempDir dir;
  const fs::path outside = dir.subdir("outside");
  testing::write_file(outside / "keep", "outside text");
  const fs::path root = dir.subdir("tree");
  const fs::path mount_point = root / "sub" / "mnt";
  fs::create_directories(mount_point);
  // Bind mounts need privilege; without it the test is skipped rather than failed.
  if (::mount(outside.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts are not permitted here";
  }
  const std::vector<Leftover> left = remove_tree(root);
  // If the mount was not detached, it is detached here so it does not outlast the test.
  if (!left.empty()) ::umount2(mount_point.c_str(), MNT_DETACH);
  EXPECT_EQ(paths_of(left), std::vector<std::string>{});
  EXPECT_EQ(testing::read_file(outside / "keep"), "outside text");
}

}  // namespace
}  // namespace process
