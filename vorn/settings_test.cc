/*
 * Runs load_settings against maps that stand in for the environment. Checks the version override,
 * the choice of home and changelog, the echo commune flag and the one failure.
 */
#include "vorn/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace vorn {
namespace {

struct Loaded {
  bool ok;
  Settings settings;
  std::string err;
};

Loaded load(const std::map<std::string, std::string>& env) {
  Loaded loaded;
  loaded.ok = load_settings(
      [&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      &loaded.settings, &loaded.err);
  return loaded;
}

TEST(Settings, BuiltInVersionIsTheProjectVersion) { EXPECT_EQ(built_in_version().text(), VORN_BUILD_VERSION); }

TEST(Settings, OverrideVersionCountsOnlyWhenItIsSemver) {
  const std::string built_in = VORN_BUILD_VERSION;
  // An override that is empty, junk, padded with a space or written with a leading zero falls back
  // to the built-in version.
  const std::pair<const char*, std::string> rows[] = {
      {"1.10.10", "1.10.10"},   {"2.0.0-rc.1+b", "2.0.0-rc.1+b"}, {"", built_in},
      {"junk", built_in},       {"$(echo pwned)", built_in},      {" 1.10.10", built_in},
      {"01.10.10", built_in},
  };
  for (const auto& [value, expected] : rows) {
    const Loaded loaded = load({{"HOME", "/h"}, {"ZEM_OVERRIDE_PKG_VERSION", value}});
    ASSERT_TRUE(loaded.ok) << loaded.err;
    EXPECT_EQ(loaded.settings.running_version.text(), expected) << '"' << value << '"';
  }
  EXPECT_EQ(load({{"HOME", "/h"}}).settings.running_version.text(), built_in);
}

TEST(Settings, HomeChangelogAndGuard) {
  // ZEM_HOME wins over HOME, and the plugin root's trailing slash is not doubled in the changelog
  // path.
  Loaded loaded = load({{"ZEM_HOME", "/zem"}, {"HOME", "/home"}, {"ZUZUZA_PLUGIN_ROOT", "/plugin/"}});
  EXPECT_EQ(loaded.settings.home, "/zem");
  EXPECT_EQ(loaded.settings.changelog_path, "/plugin/CHANGELOG.md");
  EXPECT_FALSE(loaded.settings.echo_commune);

  // Empty values count as unset, so HOME and the changelog under the home apply.
  loaded = load({{"ZEM_HOME", ""}, {"HOME", "/home"}, {"ZUZUZA_PLUGIN_ROOT", ""}, {"VORN_ECHO_COMMUNE", "1"}});
  EXPECT_EQ(loaded.settings.home, "/home");
  EXPECT_EQ(loaded.settings.changelog_path, "/home/CHANGELOG.md");
  EXPECT_TRUE(loaded.settings.echo_commune);

  // Only the exact text "1" sets the flag.
  for (const char* other : {"0", "true", "yes", "1 ", ""})
    EXPECT_FALSE(load({{"HOME", "/h"}, {"VORN_ECHO_COMMUNE", other}}).settings.echo_commune) << other;

  // With ZEM_HOME empty and HOME absent there is no home, which is the only failure.
  loaded = load({{"ZEM_HOME", ""}});
  EXPECT_FALSE(loaded.ok);
  EXPECT_EQ(loaded.err, "neither ZEM_HOME nor HOME is set");
}

}  // namespace
}  // namespace vorn
