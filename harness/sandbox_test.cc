/*
 * Checks that a Sandbox puts its home in a uniquely named parent under TMPDIR, removes that whole
 * parent, keeps it on keep(), and names in standard error what it could not remove. The fixture
 * points TMPDIR at its own directory for each test and restores it afterwards, so left() shows
 * exactly what a sandbox leaves.
 */
#include "harness/sandbox.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process/fd.h"
#include "process/testing.h"

namespace {

namespace fs = std::filesystem;

/// Runs with TMPDIR pointing at a private directory, so that what a sandbox
/// leaves can be seen.
class SandboxRemoval : public ::testing::Test {
 protected:
  // Saves any old TMPDIR, so TearDown can restore it or unset it if there was none.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::vector<fs::path> left() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) entries.push_back(entry.path());
    return entries;
  }

  const process::testing::TempDir tmp_;
  std::optional<std::string> saved_;
};

TEST_F(SandboxRemoval, HomeInAPrivateParentThatGoesWithEverythingInIt) {
  fs::path home;
  {
    const harness::Sandbox sandbox;
    home = sandbox.path();
    EXPECT_EQ(home.filename(), "home");
    // The home's parent is the private parent, and that parent sits directly in the fixture's
    // directory.
    EXPECT_EQ(home.parent_path().parent_path(), tmp_.path());
    EXPECT_TRUE(home.parent_path().filename().string().starts_with("vorn-acceptance-"));
    EXPECT_TRUE(fs::is_empty(home));
    // The tool renames its home away and leaves a link in its place.
    fs::rename(home, home.string() + ".moved");
    // Removal must take this link, and the home moved beside it, together with the parent.
    fs::create_directory_symlink(tmp_.path(), home);
  }
  EXPECT_EQ(left(), std::vector<fs::path>{});
}

TEST_F(SandboxRemoval, KeptSandboxKeepsTheWholeParent) {
  fs::path home;
  {
    harness::Sandbox sandbox;
    home = sandbox.path();
    // A sibling of the home inside the parent, which survives only if the whole parent is kept.
    fs::create_directory(home.string() + ".staged-run-1");
    process::testing::write_file(home.string() + ".staged-run-1/x", "");
    sandbox.keep();
  }
  EXPECT_TRUE(fs::is_directory(home));
  EXPECT_TRUE(fs::exists(home.string() + ".staged-run-1/x"));
}

// An immutable file cannot be removed even by root.
TEST_F(SandboxRemoval, WhatCannotBeRemovedIsNamed) {
  fs::path file;
  ::testing::internal::CaptureStderr();
  {
    const harness::Sandbox sandbox;
    file = sandbox.path() / "stuck";
    process::testing::write_file(file, "");
    const process::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = FS_IMMUTABLE_FL;
    // Setting the immutable flag needs privilege; where it fails, the test ends the capture and
    // skips.
    if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) {
      ::testing::internal::GetCapturedStderr();
      GTEST_SKIP() << "immutable files are not available here";
    }
  }
  const std::string notes = ::testing::internal::GetCapturedStderr();
  // Clears the flag after the sandbox is gone, so the fixture's directory can be removed.
  const process::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
  EXPECT_EQ(notes, "note: sandbox left behind: " + file.string() + ": unlinkat: Operation not permitted\n");
}

}  // namespace
