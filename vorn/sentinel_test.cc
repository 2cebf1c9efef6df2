#include "vorn/sentinel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/test_util.h"

namespace vorn {
namespace {

using testing::TempDir;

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
    std::string warning;
    const std::optional<Semver> version = read_sentinel(home.path(), &warning);
    if (row.version == nullptr) {
      EXPECT_FALSE(version) << row.text.substr(0, 80);
    } else {
      ASSERT_TRUE(version) << row.text;
      EXPECT_EQ(version->text(), row.version);
    }
    EXPECT_EQ(warning, "");
  }
}

TEST(Sentinel, MissingIsQuietUnreadableWarns) {
  TempDir home;
  std::string warning;
  EXPECT_FALSE(read_sentinel(home.path(), &warning));
  EXPECT_EQ(warning, "");

  testing::write_file(home / "last-seen-version.json/x", "");
  EXPECT_FALSE(read_sentinel(home.path(), &warning));
  EXPECT_NE(warning.find("last-seen-version.json"), std::string::npos) << warning;
}

TEST(Sentinel, WritesCompactJsonReplacingTheWholeFile) {
  TempDir home;
  testing::write_file(home / "last-seen-version.json", std::string(300, 'x'));
  std::string err;
  ASSERT_TRUE(write_sentinel(home.path(), *Semver::parse("1.10.9"), &err)) << err;
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), R"({"version":"1.10.9"})");
  ASSERT_TRUE(write_sentinel(home.path(), *Semver::parse("1.10.10+b.1"), &err)) << err;
  EXPECT_EQ(testing::read_file(home / "last-seen-version.json"), R"({"version":"1.10.10+b.1"})");
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});
}

TEST(Sentinel, FailedWriteNamesTheCallAndLeavesNoTemporary) {
  TempDir home;
  std::string err;
  EXPECT_FALSE(write_sentinel(home / "missing", *Semver::parse("1.0.0"), &err));
  EXPECT_EQ(err.rfind("open " + home.path() + "/missing/last-seen-version.json.tmp.", 0), 0u) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;

  // A directory in the way: the rename fails after the temporary was written.
  testing::write_file(home / "last-seen-version.json/keep", "");
  EXPECT_FALSE(write_sentinel(home.path(), *Semver::parse("1.0.0"), &err));
  EXPECT_EQ(err.rfind("rename ", 0), 0u) << err;
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"last-seen-version.json"});
}

}  // namespace
}  // namespace vorn
