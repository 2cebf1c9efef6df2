// End-to-end: runs the built `vorn` in a temporary home and judges it by its
// exit status, its output and what it leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

#include "vorn/test_util.h"
#include "vorn/unique_fd.h"

namespace vorn {
namespace {

using testing::TempDir;

// exit_code stays -1 until run_vorn fills it; a death by signal is folded into it as 128 plus the
// signal number.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the tool with exactly `env` as its environment, feeding `input` on
// standard input while draining both outputs.
RunResult run_vorn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& input = "") {
  process::testing::Invocation invocation;
  invocation.program = VORN_EXE;
  invocation.args = args;
  // clean_env makes `env` the whole environment, so nothing from the test's own environment
  // reaches the tool.
  invocation.clean_env = true;
  for (const auto& [name, value] : env) invocation.env.push_back({name, value});
  invocation.stdin_bytes = input;
  const process::testing::ProgramRun outcome = process::testing::run_program(invocation);
  RunResult result;
  // Maps a signal the way shells report it: a kill by SIGKILL, signal 9, gives 137, which no case
  // expects.
  result.exit_code = outcome.signal ? 128 + *outcome.signal : outcome.exit_code;
  result.out = outcome.out;
  result.err = outcome.err;
  return result;
}

std::string lowered(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// These session ids are the ones register_perch ties to the test-vorn and test-live perches; any
// other id matches no perch.
constexpr std::string_view kSession = R"({"session_id":"test-session"})";
constexpr std::string_view kLiveSession = R"({"session_id":"test-session-live"})";

// A home that is also the plugin root, holding what a case stages.
struct Home {
  TempDir dir;
  std::string sentinel() const { return dir / "last-seen-version.json"; }
  // This is the spool of a perch, at vornery/<perch>/spool.db under the home; spool_bodies reads
  // the notices queued there.
  std::string spool(std::string_view perch) const { return dir / ("vornery/" + std::string(perch) + "/spool.db"); }
  // The defaults pin the running version at 1.10.10, which every staged sentinel is compared with;
  // an entry in `extra` replaces the default of the same name, as the junk override test does.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> env{{"ZEM_HOME", dir.path()},
                                           {"ZUZUZA_PLUGIN_ROOT", dir.path()},
                                           {"HOME", dir.path()},
                                           {"ZEM_OVERRIDE_PKG_VERSION", "1.10.10"}};
    for (auto& [name, value] : extra) env[name] = value;
    return env;
  }
  RunResult hook_idle(std::string_view input, std::map<std::string, std::string> extra = {}) const {
    return run_vorn({"hook-idle"}, env(std::move(extra)), std::string(input));
  }
  std::vector<std::string> markers() const {
    std::vector<std::string> found;
    std::error_code ignored;
    // The error_code overload makes a home without vornery yield no markers instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "vornery", ignored))
      if (testing::exists(entry.path() / ".more-done")) found.push_back(entry.path().filename());
    return found;
  }
};

// kNone registers nothing and kTestVorn registers test-vorn for test-session. kLive registers
// test-live and test-live-psyche. kLiveWithPlainCompanion registers test-live and puts a plain
// file where test-live-psyche's directory would be.
enum class Perches { kNone, kTestVorn, kLive, kLiveWithPlainCompanion };
// kUnchanged means the sentinel reads back exactly as staged, or is still absent; kRunning means
// it holds the compact record of 1.10.10; kAbsent means no file.
enum class SentinelAfter { kUnchanged, kRunning, kAbsent };

struct HookCase {
  const char* name;
  std::optional<std::string> sentinel;  // raw text staged; nullopt: no file
  std::string input;
  Perches perches = Perches::kTestVorn;
  // nullopt writes no CHANGELOG.md, though a case may still stage one itself.
  std::optional<std::string_view> changelog = testing::kStandardChangelog;
  std::map<std::string, std::string> extra_env = {};
  // Expectations.
  SentinelAfter sentinel_after = SentinelAfter::kUnchanged;
  std::vector<std::string> block_pieces = {};  // empty: no version-change row at all
  std::vector<std::string> markers = {};
  int exit_code = 0;
  std::vector<std::string> err_pieces = {};  // empty: nothing on standard error
  std::vector<std::string> temporaries = {};  // sentinel temporaries left in the home
  // Stages what a plain text cannot, before the run.
  void (*stage)(const std::string& home) = nullptr;
};

// gtest calls this to print a failing parameter, showing the case name instead of the raw bytes of
// the struct.
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

const std::string kOlder = R"({"version":"1.10.9"})";
// 8 << 20 is 8,388,608 bytes of '{' for standard input; input_huge expects exit 0 and the sentinel
// left as staged.
const std::string kHuge = std::string(8 << 20, '{');

// Each row is staged and judged by LeavesWhatTheContractSays. Its name becomes the test name
// through the generator at the instantiation, so names must stay unique and made of letters,
// digits and underscores.
const HookCase kHookCases[] = {
    {.name = "first_install", .sentinel = std::nullopt, .input = std::string(kSession),
     .sentinel_after = SentinelAfter::kRunning},
    {.name = "equal_version_left_byte_for_byte", .sentinel = "{ \"version\" : \"1.10.10\" }\n",
     .input = std::string(kSession)},
    {.name = "equal_precedence_other_build", .sentinel = R"({"version":"1.10.10+old"})",
     .input = std::string(kSession)},
    {.name = "older_one_step", .sentinel = kOlder, .input = std::string(kSession),
     .sentinel_after = SentinelAfter::kRunning,
     .block_pieces = {"<zem-version-changelog>", "<old>1.10.9</old>", "<new>1.10.10</new>",
                      "<step_count>1</step_count>", "</zem-version-changelog>"}},
    {.name = "older_five_steps", .sentinel = R"({"version":"1.10.5"})", .input = std::string(kSession),
     .sentinel_after = SentinelAfter::kRunning, .block_pieces = {"<old>1.10.5</old>", "<step_count>5</step_count>"}},
    {.name = "one_entry_changelog_floors_at_one", .sentinel = kOlder, .input = std::string(kSession),
     .changelog = testing::kOneEntryChangelog, .sentinel_after = SentinelAfter::kRunning,
     .block_pieces = {"<step_count>1</step_count>"}},
    {.name = "missing_changelog_floors_at_one", .sentinel = kOlder, .input = std::string(kSession),
     .changelog = std::nullopt, .sentinel_after = SentinelAfter::kRunning,
     .block_pieces = {"<step_count>1</step_count>"}},
    {.name = "newer_sentinel_announces_the_downgrade", .sentinel = R"({"version":"1.11.0"})",
     .input = std::string(kSession), .sentinel_after = SentinelAfter::kRunning,
     .block_pieces = {"<old>1.11.0</old>", "<new>1.10.10</new>", "<step_count>1</step_count>"}},
    {.name = "malformed_sentinel_command", .sentinel = R"j({"version":"$(echo pwned)"})j",
     .input = std::string(kSession), .sentinel_after = SentinelAfter::kRunning},
    {.name = "malformed_sentinel_garbage", .sentinel = "not-json-at-all-just-garbage", .input = std::string(kSession),
     .sentinel_after = SentinelAfter::kRunning},
    {.name = "echo_commune_guard", .sentinel = kOlder, .input = std::string(kSession),
     .extra_env = {{"VORN_ECHO_COMMUNE", "1"}}},
    {.name = "echo_commune_guard_on_first_install", .sentinel = std::nullopt, .input = std::string(kSession),
     .extra_env = {{"VORN_ECHO_COMMUNE", "1"}}, .sentinel_after = SentinelAfter::kAbsent},
    {.name = "stop_hook_active", .sentinel = kOlder,
     .input = R"({"session_id":"test-session","stop_hook_active":true})"},
    {.name = "stop_hook_active_on_first_install", .sentinel = std::nullopt,
     .input = R"({"session_id":"test-session","stop_hook_active":true})", .sentinel_after = SentinelAfter::kAbsent},
    {.name = "no_perch", .sentinel = kOlder, .input = "{}", .perches = Perches::kNone},
    {.name = "unknown_session", .sentinel = kOlder, .input = R"({"session_id":"someone-else"})"},
    {.name = "input_not_an_object", .sentinel = kOlder, .input = R"([{"session_id":"test-session"}])"},
    {.name = "input_garbage_bytes", .sentinel = kOlder, .input = std::string("\xFF\xFE\x00{\"session_id\"", 16)},
    {.name = "input_empty", .sentinel = kOlder, .input = ""},
    {.name = "input_huge", .sentinel = kOlder, .input = kHuge},
    {.name = "live_perch_emits_without_echo_commune", .sentinel = kOlder, .input = std::string(kLiveSession),
     .perches = Perches::kLive, .sentinel_after = SentinelAfter::kRunning,
     .block_pieces = {"<zem-version-changelog>"}},
    {.name = "live_perch_equal_version_runs_echo_commune", .sentinel = R"({"version":"1.10.10"})",
     .input = std::string(kLiveSession), .perches = Perches::kLive, .markers = {"test-live-psyche"}},
    {.name = "live_perch_first_install_runs_echo_commune", .sentinel = std::nullopt,
     .input = std::string(kLiveSession), .perches = Perches::kLive, .sentinel_after = SentinelAfter::kRunning,
     .markers = {"test-live-psyche"}},
    {.name = "live_perch_companion_plain_file_gets_no_marker", .sentinel = R"({"version":"1.10.10"})",
     .input = std::string(kLiveSession), .perches = Perches::kLiveWithPlainCompanion},
    {.name = "unreadable_changelog_warns_and_counts_one", .sentinel = R"({"version":"1.10.5"})",
     .input = std::string(kSession), .changelog = std::nullopt, .sentinel_after = SentinelAfter::kRunning,
     .block_pieces = {"<old>1.10.5</old>", "<step_count>1</step_count>"},
     .err_pieces = {"vorn: hook-idle: warning: open ", "/CHANGELOG.md: not a regular file\n"},
     .stage = [](const std::string& home) { ASSERT_EQ(::mkfifo((home + "/CHANGELOG.md").c_str(), 0600), 0); }},
    // A perch that is there but cannot be read is not "no perch": the change
    // would be recorded as seen without being announced.
    {.name = "unreadable_perch_record_fails_writing_nothing", .sentinel = kOlder, .input = std::string(kSession),
     .exit_code = 1, .err_pieces = {"vorn: hook-idle: open ", "/vornery/test-vorn/info.json: not a regular file\n"},
     .stage = [](const std::string& home) {
       std::filesystem::remove(home + "/vornery/test-vorn/info.json");
       // A directory where the perch record should be makes the open fail with "not a regular
       // file". The case expects exit 1 with the sentinel left as kOlder.
       std::filesystem::create_directory(home + "/vornery/test-vorn/info.json");
     }},
    {.name = "unreadable_ready_marker_fails_on_the_unlocked_path", .sentinel = R"({"version":"1.10.10"})",
     .input = std::string(kSession), .exit_code = 1,
     .err_pieces = {"vorn: hook-idle: stat ", "/vornery/test-vorn/ready: Too many levels of symbolic links\n"},
     .stage = [](const std::string& home) {
       std::filesystem::remove(home + "/vornery/test-vorn/ready");
       // A relative link named ready that points at ready resolves to itself, so stat fails with
       // ELOOP.
       std::filesystem::create_symlink("ready", home + "/vornery/test-vorn/ready");
     }},
    // A temporary left by a run killed before it committed the sentinel is
    // removed by the next run that holds the lock, and only by such a run.
    {.name = "stale_sentinel_temporary_removed_under_the_lock", .sentinel = kOlder, .input = std::string(kSession),
     .sentinel_after = SentinelAfter::kRunning, .block_pieces = {"<old>1.10.9</old>"},
     .stage = [](const std::string& home) { testing::write_file(home + "/last-seen-version.json.tmp.4242.0.17", "{"); }},
    {.name = "stale_sentinel_temporary_kept_on_the_unlocked_path", .sentinel = R"({"version":"1.10.10"})",
     .input = std::string(kSession), .temporaries = {"last-seen-version.json.tmp.4242.0.17"},
     .stage = [](const std::string& home) { testing::write_file(home + "/last-seen-version.json.tmp.4242.0.17", "{"); }},
};

class HookIdle : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookIdle, LeavesWhatTheContractSays) {
  const HookCase& c = GetParam();
  Home home;
  // Registration runs before stage, so a stage function can replace files inside a registered
  // perch.
  if (c.perches == Perches::kTestVorn) testing::register_perch(home.dir.path(), "test-vorn", "test-session");
  if (c.perches == Perches::kLive || c.perches == Perches::kLiveWithPlainCompanion)
    testing::register_perch(home.dir.path(), "test-live", "test-session-live", "live");
  if (c.perches == Perches::kLive)
    testing::register_perch(home.dir.path(), "test-live-psyche", "test-session-psyche", "psyche");
  // The plain file sits where the psyche perch's directory would be; the case expects no marker
  // for it.
  if (c.perches == Perches::kLiveWithPlainCompanion) testing::write_file(home.dir / "vornery/test-live-psyche", "");
  if (c.stage != nullptr) c.stage(home.dir.path());
  if (c.changelog) testing::write_file(home.dir / "CHANGELOG.md", *c.changelog);
  if (c.sentinel) testing::write_file(home.sentinel(), *c.sentinel);

  const RunResult run = home.hook_idle(c.input, c.extra_env);
  // On a wrong exit code the tool's standard error is printed to show why.
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  // No case expects anything on standard output; notices are looked for in the spool instead.
  EXPECT_EQ(run.out, "");
  // With no expected pieces, standard error must be empty; otherwise each piece must appear
  // somewhere in it, in any order.
  if (c.err_pieces.empty()) {
    EXPECT_EQ(run.err, "");
  }
  for (const std::string& piece : c.err_pieces) EXPECT_NE(run.err.find(piece), std::string::npos) << piece << "\n" << run.err;

  // read_file gives nullopt for a missing file, so kUnchanged with no staged sentinel also checks
  // that none was created.
  const std::optional<std::string> sentinel = testing::read_file(home.sentinel());
  switch (c.sentinel_after) {
    case SentinelAfter::kUnchanged:
      EXPECT_EQ(sentinel, c.sentinel);
      break;
    case SentinelAfter::kRunning:
      EXPECT_EQ(sentinel, R"({"version":"1.10.10"})");
      break;
    case SentinelAfter::kAbsent:
      EXPECT_FALSE(sentinel);
      break;
  }

  // Live cases inspect the test-live spool; kNone looks at test-vorn's, which was never registered
  // and so must stay empty.
  const std::string perch = c.perches == Perches::kTestVorn || c.perches == Perches::kNone ? "test-vorn" : "test-live";
  const std::vector<std::string> bodies = testing::spool_bodies(home.spool(perch));
  // A case without a notice also requires that the spool file was never created, not merely left
  // empty.
  if (c.block_pieces.empty()) {
    EXPECT_EQ(bodies.size(), 0u);
    EXPECT_FALSE(testing::exists(home.spool(perch))) << "no spool is opened unless there is a notice";
  } else {
    ASSERT_EQ(bodies.size(), 1u);
    for (const std::string& piece : c.block_pieces)
      EXPECT_NE(bodies[0].find(piece), std::string::npos) << piece << "\n" << bodies[0];
  }
  // With no perch registered, the tool must not create the vornery directory at all.
  if (c.perches == Perches::kNone) {
    EXPECT_FALSE(testing::exists(home.dir / "vornery"));
  }
  EXPECT_EQ(home.markers(), c.markers);
  std::vector<std::string> temporaries;
  // Any leftover whose name starts with the temporary prefix counts, so a case that lists no
  // temporaries requires the stale one to be gone.
  for (const auto& entry : std::filesystem::directory_iterator(home.dir.path()))
    if (entry.path().filename().string().starts_with("last-seen-version.json.tmp.")) temporaries.push_back(entry.path().filename());
  EXPECT_EQ(temporaries, c.temporaries);
}

// The lambda names each instance after HookCase::name, e.g.
// Cases/HookIdle.LeavesWhatTheContractSays/first_install.
INSTANTIATE_TEST_SUITE_P(Cases, HookIdle, ::testing::ValuesIn(kHookCases),
                         [](const ::testing::TestParamInfo<HookCase>& param) { return param.param.name; });

// A sentinel whose version holds shell syntax must not show up in stdout, in stderr or in the
// rewritten sentinel.
TEST(HookIdleEndToEnd, BadSentinelTextIsNeverEchoed) {
  Home home;
  testing::register_perch(home.dir.path(), "test-vorn", "test-session");
  testing::write_file(home.sentinel(), R"j({"version":"$(echo pwned)"})j");
  const RunResult run = home.hook_idle(kSession);
  const std::string sentinel = testing::read_file(home.sentinel()).value_or("");
  for (const std::string& text : {run.out, run.err, sentinel}) EXPECT_EQ(text.find("pwned"), std::string::npos);
}

TEST(HookIdleEndToEnd, JunkOverrideFallsBackToTheBuiltInVersion) {
  Home home;
  // No perch is registered and the input is "{}". The junk override is expected to give way to
  // VORN_BUILD_VERSION, which literal concatenation splices into the expected JSON.
  const RunResult run = home.hook_idle("{}", {{"ZEM_OVERRIDE_PKG_VERSION", "junk; rm -rf"}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(testing::read_file(home.sentinel()), "{\"version\":\"" VORN_BUILD_VERSION "\"}");
}

TEST(HookIdleEndToEnd, NoticeIsQueuedOncePerUpdate) {
  Home home;
  testing::register_perch(home.dir.path(), "test-vorn", "test-session");
  testing::write_file(home.dir / "CHANGELOG.md", testing::kStandardChangelog);
  testing::write_file(home.sentinel(), kOlder);
  // The first run records 1.10.10 in the sentinel, so the second and third runs see equal versions
  // and queue nothing.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(home.hook_idle(kSession).exit_code, 0);
  EXPECT_EQ(testing::spool_bodies(home.spool("test-vorn")).size(), 1u);
}

TEST(HookIdleEndToEnd, SpoolFailureKeepsTheSentinelForTheNextRun) {
  Home home;
  testing::register_perch(home.dir.path(), "test-vorn", "test-session");
  testing::write_file(home.sentinel(), kOlder);
  // Writing a file below the spool path makes spool.db a directory, so the tool cannot open its
  // spool.
  testing::write_file(home.spool("test-vorn") + "/in-the-way", "");

  const RunResult failed = home.hook_idle(kSession);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("vorn: hook-idle: "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find(home.spool("test-vorn")), std::string::npos) << failed.err;
  // The sentinel keeps the old version after the failed queue, so the move is still pending.
  EXPECT_EQ(testing::read_file(home.sentinel()), kOlder);

  // Clearing the obstacle lets the retry announce the same move once and only then record 1.10.10.
  std::filesystem::remove_all(home.spool("test-vorn"));
  const RunResult retried = home.hook_idle(kSession);
  EXPECT_EQ(retried.exit_code, 0) << retried.err;
  EXPECT_EQ(testing::spool_bodies(home.spool("test-vorn")).size(), 1u);
  EXPECT_EQ(testing::read_file(home.sentinel()), R"({"version":"1.10.10"})");
}

TEST(HookIdleEndToEnd, UnreadableSentinelFailsWritingNothingUntilItIsReadable) {
  // These are two ways to leave a non-regular file at the sentinel path: a directory holding a
  // file, and a FIFO.
  void (*const unreadable[])(const std::string& path) = {
      [](const std::string& path) { testing::write_file(path + "/in-the-way", ""); },
      [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
  };
  for (auto* make_unreadable : unreadable) {
    Home home;
    testing::register_perch(home.dir.path(), "test-vorn", "test-session");
    make_unreadable(home.sentinel());
    const RunResult run = home.hook_idle(kSession);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // The message is compared whole: program, subcommand, the failed operation and its path, and
    // the reason.
    EXPECT_EQ(run.err, "vorn: hook-idle: open " + home.sentinel() + ": not a regular file\n");
    EXPECT_FALSE(testing::exists(home.spool("test-vorn")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Only the staged sentinel and the perch tree remain: no temporary, no spool, nothing new in
    // the home.
    EXPECT_EQ(names, (std::vector<std::string>{"last-seen-version.json", "vornery"})) << "nothing written";

    // Once it can be read, the change it records is announced.
    std::filesystem::remove_all(home.sentinel());
    testing::write_file(home.sentinel(), kOlder);
    const RunResult next = home.hook_idle(kSession);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(testing::spool_bodies(home.spool("test-vorn")).size(), 1u);
    EXPECT_EQ(testing::read_file(home.sentinel()), R"({"version":"1.10.10"})");
  }
}

// Sets the immutable flag on a directory for the life of the object: no
// entry can be added to it, not even by root, while what lies below it stays
// writable.
class Immutable {
 public:
  explicit Immutable(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    // set_ ends true only if the open and both ioctls succeed; the comma expression ORs
    // FS_IMMUTABLE_FL into the flags it read before writing them back.
    set_ = fd_.valid() && ::ioctl(fd_.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_.get(), FS_IOC_SETFLAGS, &flags) == 0);
  }
  // Clears only the immutable bit, and only when this object set it, so the temporary home can be
  // removed afterwards.
  ~Immutable() {
    int flags = 0;
    if (set_ && ::ioctl(fd_.get(), FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_.get(), FS_IOC_SETFLAGS, &flags);
    }
  }
  bool set() const { return set_; }

 private:
  UniqueFd fd_;
  bool set_ = false;
};

TEST(HookIdleEndToEnd, AHomeThatCannotTakeTheNewSentinelQueuesNothing) {
  Home home;
  testing::register_perch(home.dir.path(), "test-vorn", "test-session");
  testing::write_file(home.sentinel(), kOlder);
  // Declared after home, so it is destroyed first and the flag is cleared before TempDir cleans
  // up.
  Immutable immutable(home.dir.path());
  // Setting the flag needs privilege and file system support; without them the case is skipped
  // rather than failed.
  if (!immutable.set()) GTEST_SKIP() << "this file system or user cannot make a directory immutable";
  for (int run = 0; run < 3; ++run) {
    const RunResult failed = home.hook_idle(kSession);
    EXPECT_EQ(failed.exit_code, 1);
    // rfind with position 0 checks a prefix: the failure must come from creating the sentinel's
    // temporary.
    EXPECT_EQ(failed.err.rfind("vorn: hook-idle: open " + home.sentinel() + ".tmp.", 0), 0u) << failed.err;
    // vornery lies below the home and stays writable, so an empty spool shows that each failed run
    // queued nothing.
    EXPECT_EQ(testing::spool_bodies(home.spool("test-vorn")).size(), 0u) << "run " << run;
  }
  EXPECT_EQ(testing::read_file(home.sentinel()), kOlder);
}

TEST(VersionRemind, RecordsAnyValidVersionCompactly) {
  Home home;
  testing::register_perch(home.dir.path(), "test-vorn", "test-session");
  testing::write_file(home.sentinel(), R"({"version":"1.10.10"})");
  // version-remind is expected to delete this stale temporary as it commits.
  testing::write_file(home.sentinel() + ".tmp.4242.0.17", "{");  // left by a killed run
  const RunResult run = run_vorn({"version-remind", "1.10.9"}, home.env());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // Recording an older version than the running one is allowed, and the JSON is written without
  // spaces.
  EXPECT_EQ(testing::read_file(home.sentinel()), R"({"version":"1.10.9"})");
  EXPECT_FALSE(testing::exists(home.sentinel() + ".tmp.4242.0.17"));

  // The next idle hook announces the move from the reminded version.
  EXPECT_EQ(home.hook_idle(kSession).exit_code, 0);
  const std::vector<std::string> bodies = testing::spool_bodies(home.spool("test-vorn"));
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<old>1.10.9</old>"), std::string::npos) << bodies[0];
}

TEST(VersionRemind, RejectsWhatIsNotSemverWithoutEchoingIt) {
  // Among these, "2.7" lacks a patch number, "v2.7.1" has a prefix and "02.7.1" has a leading
  // zero, none of which SemVer allows.
  for (const char* arg : {"not-a-version", "$(echo pwned)", "2.7", "v2.7.1", "02.7.1", ""}) {
    Home home;
    const RunResult run = run_vorn({"version-remind", arg}, home.env());
    EXPECT_EQ(run.exit_code, 1) << arg;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(lowered(run.err).find("semver"), std::string::npos) << run.err;
    // The empty argument is skipped because find of an empty string matches at 0.
    if (*arg != '\0') {
      EXPECT_EQ(run.err.find(arg), std::string::npos) << run.err;
    }
    EXPECT_FALSE(testing::exists(home.sentinel())) << arg;
  }
}

TEST(VersionRemind, RefusesAVersionTheSentinelCouldNotHoldBack) {
  Home home;
  testing::write_file(home.sentinel(), R"({"version":"1.10.10"})");
  // 70 << 10 is 71,680 'a's in the pre-release, so the argument is about 70 KiB.
  const std::string huge = "1.2.3-" + std::string(70 << 10, 'a');
  const RunResult run = run_vorn({"version-remind", huge}, home.env());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // substr(0, 300) keeps a failure message short if the tool does echo the argument.
  EXPECT_EQ(run.err.rfind("vorn: version-remind: the version is too long to record", 0), 0u) << run.err.substr(0, 300);
  EXPECT_EQ(run.err.find("aaaa"), std::string::npos) << "the argument is not echoed";
  EXPECT_EQ(testing::read_file(home.sentinel()), R"({"version":"1.10.10"})");
}

TEST(CommandLine, UsageErrorsGoToStandardError) {
  // Each of these must exit 2 before any sentinel is written, even with a registered perch and a
  // session on standard input.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"version-remind"}, {"no-such-command"}, {"hook-idle", "extra"}, {"version-remind", "1.0.0", "2.0.0"},
      // One subcommand a run: neither of two runs silently.
      {"hook-idle", "version-remind", "1.0.0"}, {"version-remind", "1.0.0", "hook-idle"},
  };
  for (const auto& args : bad) {
    Home home;
    testing::register_perch(home.dir.path(), "test-vorn", "test-session");
    const RunResult run = run_vorn(args, home.env(), std::string(kSession));
    // args[0] names the command line in failure messages; an empty list shows as "(none)".
    const std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(run.exit_code, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("vorn: ", 0), 0u) << shown << ": " << run.err;
    EXPECT_FALSE(testing::exists(home.sentinel())) << shown;
  }
}

TEST(CommandLine, VersionFlagPrintsTheBuiltVersion) {
  Home home;
  const RunResult run = run_vorn({"--version"}, home.env());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // VORN_BUILD_VERSION is spliced into the expected string by literal concatenation.
  EXPECT_EQ(run.out, "vorn " VORN_BUILD_VERSION "\n");
  EXPECT_EQ(run.err, "");
  const RunResult help = run_vorn({"--help"}, home.env());
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace vorn
