/*
 * Checks resolve_perch against homes built in temporary directories, where register_perch lays out
 * perch directories with their session ids and modes. It then checks that
 * spawn_echo_commune_if_live marks only the companion of a live perch.
 */
#include "vorn/perch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/echo_commune.h"
#include "vorn/test_util.h"

namespace vorn {
namespace {

using testing::register_perch;
using testing::TempDir;

// Expects the lookup itself to succeed and prints `err` if it does not, so each caller only
// inspects the perch it gets back.
std::optional<Perch> resolve(const std::string& home, std::string_view session_id) {
  std::optional<Perch> perch;
  std::string err;
  EXPECT_TRUE(resolve_perch(home, session_id, &perch, &err)) << err;
  return perch;
}

// The decoys are named so that byte order visits them before the real match, since '.' and digits
// sort below lowercase letters. A hidden entry, a perch without `ready`, malformed JSON, a missing
// info.json and a plain file must all be passed over rather than win or fail.
TEST(Perch, ResolvesTheReadyPerchCarryingTheSession) {
  TempDir home;
  register_perch(home.path(), "a-other", "other-session");
  register_perch(home.path(), "b-mine", "test-session", "live");
  register_perch(home.path(), "c-mine-too", "test-session");
  register_perch(home.path(), "0-not-ready", "test-session");
  std::filesystem::remove(home / "vornery/0-not-ready/ready");
  testing::write_file(home / "vornery/.hidden/ready", "");
  testing::write_file(home / "vornery/.hidden/info.json", R"({"session_id":"test-session"})");
  testing::write_file(home / "vornery/1-broken/ready", "");
  testing::write_file(home / "vornery/1-broken/info.json", R"({"session_id":"test-session")");
  testing::write_file(home / "vornery/2-no-info/ready", "");
  testing::write_file(home / "vornery/3-plain-file", "");

  const std::optional<Perch> perch = resolve(home.path(), "test-session");
  ASSERT_TRUE(perch);
  EXPECT_EQ(perch->name, "b-mine");  // first by name among the matches
  EXPECT_EQ(perch->mode, "live");
  // A perch registered without a mode still resolves here; only its name is checked.
  EXPECT_EQ(resolve(home.path(), "other-session")->name, "a-other");
}

TEST(Perch, NoMatchIsNoPerch) {
  TempDir home;
  EXPECT_FALSE(resolve(home.path(), "test-session"));  // no vornery at all
  register_perch(home.path(), "test-vorn", "test-session");
  // The match is exact: an empty id, a prefix, a trailing space, other letter case, a path-shaped
  // id or a perch's own name all find nothing.
  for (std::string_view id : {"", "test-sessio", "test-session ", "TEST-SESSION", "../vornery/test-vorn", "test-vorn"})
    EXPECT_FALSE(resolve(home.path(), id)) << id;
}

TEST(Perch, UnlistableVorneryIsAnError) {
  TempDir home;
  // A plain file where the vornery directory should be makes listing fail with the system's
  // ENOTDIR text.
  testing::write_file(home / "vornery", "not a directory");
  std::optional<Perch> perch;
  std::string err;
  EXPECT_FALSE(resolve_perch(home.path(), "test-session", &perch, &err));
  EXPECT_EQ(err, "open " + (home / "vornery") + ": Not a directory");
}

TEST(EchoCommune, MarksTheCompanionOfALivePerchOnly) {
  TempDir home;
  register_perch(home.path(), "p", "s", "live");
  register_perch(home.path(), "p-psyche", "s2", "psyche");
  register_perch(home.path(), "q", "s3", "listen");
  register_perch(home.path(), "q-psyche", "s4", "psyche");
  register_perch(home.path(), "lonely", "s5", "live");
  std::string err;
  for (const Perch& perch : {Perch{"p", "live"}, Perch{"q", "listen"}, Perch{"lonely", "live"}})
    ASSERT_TRUE(spawn_echo_commune_if_live(home.path(), perch, &err)) << err;
  // Only the live perch p has a `-psyche` companion to mark. The companion of the listening q is
  // left alone, and a live perch without a companion does not get one created.
  EXPECT_EQ(testing::read_file(home / "vornery/p-psyche/.more-done"), "");
  EXPECT_FALSE(testing::exists(home / "vornery/p/.more-done"));
  EXPECT_FALSE(testing::exists(home / "vornery/q-psyche/.more-done"));
  EXPECT_FALSE(testing::exists(home / "vornery/lonely-psyche"));
}

}  // namespace
}  // namespace vorn
