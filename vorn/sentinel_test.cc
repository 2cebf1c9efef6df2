/*
 * Exercises the sentinel in a fresh temporary home for each case. It covers which file contents
 * read back as a version, which as none and which as an error, and the 64 KiB limit on both
 * reading and writing. It also covers staging versus committing, and checks that no temporary is
 * left behind after a success or a failure.
 */
#include "vorn/sentinel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "vorn/test_util.h"

namespace vorn {
namespace {

using testing::TempDir;

// Sorted, because directory_iterator yields entries in no set order and the tests compare whole
// lists.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Sentinel, ReadsOnlyASemverVersionMember) {
  struct Row {
    std::string text;
    const char* version;  // nullptr: no usable version
  };
  // Covers white space around tokens, other members, shell-like text, non-objects, a nested
  // version and trailing text after the object. It also covers a 0xFF byte, which is not valid
  // UTF-8, and a record of about 100 KiB, which is past the limit.
  const Row rows[] = {
      {R"({"version":"1.10.9"})", "1.10.9"},
      {"{ \"version\" : \"1.10.9-rc.1+b\" }\n", "1.10.9-rc.1+b"},
      {R"({"other":1,"version":"2.0.0"})", "2.0.0"},
      {R"j({"version":"$(echo pwned)"})j", nullptr},
      {"not-json-at-all-just-garbage", nullptr},
      {"", nullptr},
      {R"({"version":"01.2.3"})", nullptr},
      {R"({"version":1.2})", nullptr},
      {R"({"version":null})", nullptr},
      {R"({"nested":{"version":"1.2.3"}})", nullptr},
      {R"(["1.2.3"])", nullptr},
      {R"("1.2.3")", nullptr},
      {R"({"version":"1.2.3"} x)", nullptr},
      {"{\"version\":\"1.2.3\xFF\"}", nullptr},
      {R"({"version":"1.2.3","pad":")" + std::string(100 << 10, ' ') + "\"}", nullptr},  // too large
  };
  for (const Row& row : rows) {
    TempDir home;
    testing::write_file(home / "last-seen-version.json", row.text);
    std::optional<Semver> version;
    std::string err;
    // Every row must read without error: a bad record means no version, never a failure.
    ASSERT_TRUE(read_sentinel(home.path(), &version, &err)) << err;
    if (row.version == nullptr) {
      // Cut to 80 bytes so the oversized row does not flood the failure output.
      EXPECT_FALSE(version) << row.text.substr(0, 80);
    } else {
      ASSERT_TRUE(version) << row.text;
      EXPECT_EQ(version->text(), row.version);
    }
  }
}

TEST(Sentinel, MissingIsNoVersionUnreadableIsAnError) {
  TempDir home;
  // Starts out holding a version, so the test shows that read_sentinel clears the result when
  // there is no file.
  std::optional<Semver> version = Semver::parse("9.9.9");
  std::string err;
  EXPECT_TRUE(read_sentinel(home.path(), &version, &err));
  EXPECT_FALSE(version);

  // Something that exists but cannot be read is not "no version": the
  // caller must not write over it as if it were a first install.
  testing::write_file(home / "last-seen-version.json/x", "");
  EXPECT_FALSE(read_sentinel(home.path(), &version, &err));
  EXPECT_EQ(err, "open " + (home / "last-seen-version.json") + ": not a regular file");
  std::filesystem::remove_all(home / "last-seen-version.json");
  ASSERT_EQ(::mkfifo((home / "last-seen-version.json").c_str(), 0600), 0);
  err.clear();
  EXPECT_FALSE(read_sentinel(home.path(), &version, &err));  // and never waits on it
  EXPECT_EQ(err, "open " + (home / "last-seen-version.json") + ": not a regular file");
}

TEST(Sentinel, RecordsOnlyWhatItCanReadBack) {
  // {"version":"..."} is 14 bytes around the version; the limit is 64 KiB.
  const std::string at_limit = "1.0.0-" + std::string((64 << 10) - 14 - 6, 'a');
  // One byte more makes a sentinel of 65537 bytes, which write_sentinel must refuse.
  const std::string over_limit = at_limit + "a";
  TempDir home;
  std::string err;
  ASSERT_TRUE(write_sentinel(home.path(), *Semver::parse(at_limit), &err)) << err;
  std::optional<Semver> version;
  ASSERT_TRUE(read_sentinel(home.path(), &version, &err)) << err;
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text(), at_limit);

  EXPECT_FALSE(write_sentinel(home.path(), *Semver::parse(over_limit), &err));
  EXPECT_NE(err.find("too long"), std::string::npos) << err.substr(0, 200);
  EXPECT_EQ(err.find("aaaa"), std::string::npos) << "the version is not quoted";
  // The refused write leaves the earlier sentinel as it was, with no temporary beside it.
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), sentinel_text(*Semver::parse(at_limit)));
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});
}

TEST(Sentinel, StagedSentinelTakesEffectOnlyOnCommit) {
  TempDir home;
  testing::write_file(home / "last-seen-version.json", R"({"version":"1.0.0"})");
  std::string err;
  {
    // Destroyed without a commit at the end of this scope. The checks after the scope expect its
    // temporary to be gone and the old sentinel to be unchanged.
    StagedFile abandoned;
    ASSERT_TRUE(stage_sentinel(home.path(), *Semver::parse("2.0.0"), &abandoned, &err)) << err;
    EXPECT_EQ(names_in(home.path()).size(), 2u) << "the temporary is in place before the commit";
  }
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), R"({"version":"1.0.0"})");
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});

  StagedFile staged;
  ASSERT_TRUE(stage_sentinel(home.path(), *Semver::parse("2.0.0"), &staged, &err)) << err;
  ASSERT_TRUE(staged.commit(&err)) << err;
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), R"({"version":"2.0.0"})");
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});
}

TEST(Sentinel, WritesCompactJsonReplacingTheWholeFile) {
  TempDir home;
  // The old file is a longer non-JSON file, so a write that kept its tail would show.
  testing::write_file(home / "last-seen-version.json", std::string(300, 'x'));
  std::string err;
  ASSERT_TRUE(write_sentinel(home.path(), *Semver::parse("1.10.9"), &err)) << err;
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), R"({"version":"1.10.9"})");
  // Build metadata is part of the recorded text.
  ASSERT_TRUE(write_sentinel(home.path(), *Semver::parse("1.10.10+b.1"), &err)) << err;
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), R"({"version":"1.10.10+b.1"})");
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});
}

TEST(Sentinel, FailedWriteNamesTheCallAndLeavesNoTemporary) {
  TempDir home;
  std::string err;
  EXPECT_FALSE(write_sentinel(home / "missing", *Semver::parse("1.0.0"), &err));
  // rfind from position 0 tests for a prefix, and the expected text stops at ".tmp.", so only the
  // start of the temporary's name is matched.
  EXPECT_EQ(err.rfind("open " + home.path() + "/missing/last-seen-version.json.tmp.", 0), 0u) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;

  // A directory in the way: the rename fails after the temporary was written.
  testing::write_file(home / "last-seen-version.json/keep", "");
  EXPECT_FALSE(write_sentinel(home.path(), *Semver::parse("1.0.0"), &err));
  EXPECT_EQ(err.rfind("rename ", 0), 0u) << err;
  // Only the blocking directory remains, so the temporary written before the failed rename was
  // removed.
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});
}

}  // namespace
}  // namespace vorn
