/*
 * Tests `EnvGuard` and `Sandbox` against the real process environment and temporary directory.
 * Each test sets up the variables it needs and unsets them at the end, so later tests start from a
 * known state.
 */
#include "harness/env_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/check.h"
#include "harness/sandbox.h"

namespace harness {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(EnvGuard, SetsForTheCaseAndRestoresSetUnsetAndNonTextValues) {
  // These bytes are not valid UTF-8. The guard must still put them back byte for byte.
  const std::string not_text = "old\xFF\xFEroot";
  unsetenv("ZEM_HOME");
  setenv("ZUZUZA_PLUGIN_ROOT", not_text.c_str(), 1);
  setenv("ZEM_OVERRIDE_PKG_VERSION", "9.9.9", 1);
  {
    // Passing no version removes the override, even though it was set to 9.9.9 just before.
    EnvGuard guard("/sandbox", "/sandbox", std::nullopt);
    EXPECT_EQ(env("ZEM_HOME"), "/sandbox");
    EXPECT_EQ(env("ZUZUZA_PLUGIN_ROOT"), "/sandbox");
    EXPECT_EQ(env("ZEM_OVERRIDE_PKG_VERSION"), std::nullopt);
  }
  EXPECT_EQ(env("ZEM_HOME"), std::nullopt);
  EXPECT_EQ(env("ZUZUZA_PLUGIN_ROOT"), not_text);
  EXPECT_EQ(env("ZEM_OVERRIDE_PKG_VERSION"), "9.9.9");
  {
    EnvGuard guard("/a", "/b", "1.10.10");
    EXPECT_EQ(env("ZEM_OVERRIDE_PKG_VERSION"), "1.10.10");
  }
  EXPECT_EQ(env("ZEM_OVERRIDE_PKG_VERSION"), "9.9.9");
  unsetenv("ZUZUZA_PLUGIN_ROOT");
  unsetenv("ZEM_OVERRIDE_PKG_VERSION");
}

// A failure inside the guard's scope unwinds through its destructor, which restores the earlier
// value.
TEST(EnvGuard, RestoresWhenTheCaseFails) {
  setenv("ZEM_HOME", "before", 1);
  EXPECT_THROW(
      {
        EnvGuard guard("/sandbox", "/sandbox", "1.10.10");
        fail("first check failed");
      },
      CaseFailure);
  EXPECT_EQ(env("ZEM_HOME"), "before");
  unsetenv("ZEM_HOME");
}

// The path is copied out before the failure, so the test can confirm afterwards that the directory
// was removed even though it had nested content.
TEST(Sandbox, IsAbsoluteUniqueEmptyAndRemovedEvenAfterAFailure) {
  std::filesystem::path first_path;
  try {
    Sandbox first;
    first_path = first.path();
    Sandbox second;
    EXPECT_TRUE(first.path().is_absolute());
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(std::filesystem::is_empty(first.path()));
    std::filesystem::create_directories(first.path() / "vornery" / "p");
    fail("boom");
  } catch (const CaseFailure&) {
  }
  EXPECT_FALSE(first_path.empty());
  EXPECT_FALSE(std::filesystem::exists(first_path));
}

TEST(Sandbox, HonoursTmpdir) {
  Sandbox outer;
  setenv("TMPDIR", outer.path().c_str(), 1);
  {
    Sandbox inner;
    // The inner sandbox's grandparent is `TMPDIR`, so it is made one directory level below a
    // directory inside `TMPDIR`.
    EXPECT_EQ(inner.path().parent_path().parent_path(), outer.path());
  }
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace harness
