// The reproduction a failed case prints, pasted into bash as a user would,
// brings the failure back: it recreates the files the case staged in a fresh
// directory and runs the tool as the case did, with or without
// --keep-sandbox, whatever the failed run left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace e2e {
namespace {

/// A tool that runs the reference tool and then does `after` (bash), with
/// $sentinel and $vornery set and the run's status in $status.
std::string broken_tool(std::string_view before, std::string_view after) {
  return "#!/bin/bash\n"
         "sentinel=\"$ZEM_HOME/last-seen-version.json\"\n"
         "vornery=\"$ZEM_HOME/vornery\"\n" +
         std::string(before) + "\n'" + kRealVorn.string() + "' \"$@\"; status=$?\n" + std::string(after) +
         "\nexit $status\n";
}

/// The script under "to run it again (bash):", as pasted: its lines with
/// the two spaces of indentation they carry in the report.
std::string pasted_script(const std::string& runs) {
  std::smatch found;
  if (!std::regex_search(runs, found, std::regex(R"(to run it again \(bash\):\n((  .*\n)+))"))) return {};
  return found[1].str();
}

/// Version-change rows in the spool of perch test-vorn under `home`.
std::string version_change_rows(const std::filesystem::path& home) {
  Invocation count;
  count.program = "/usr/bin/sqlite3";
  count.args = {(home / "vornery/test-vorn/spool.db").string(),
                "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'"};
  return run(count).out;
}

struct BrokenTool {
  std::string_view name;
  std::string_view failing_case;
  /// What the case stages as the sentinel, if anything.
  std::optional<std::string> staged_sentinel;
  /// A line the run's section shows under "what the case staged".
  std::string shown;
  std::string script;
  /// The fault, as the suite reports it and as the replay must show it
  /// again: given the report's message for the case, the replay's outcome
  /// and the fresh directory it ran in.
  std::function<void(const std::string& message, const ProgramRun& replay, const std::filesystem::path& fresh)> again;
};

std::vector<BrokenTool> broken_tools() {
  return {
      {"notice_also_on_stdout", "single_step_mismatch_emits_block", R"({"version":"1.10.9"})",
       R"(  sentinel before the run (20 bytes): {"version":"1.10.9"})",
       broken_tool("", R"(for db in "$vornery"/*/spool.db; do
  [ -f "$db" ] && sqlite3 "$db" "SELECT body FROM messages WHERE from_id = 'version-change'"
done)"),
       [](const std::string& message, const ProgramRun& replay, const std::filesystem::path&) {
         EXPECT_EQ(replay.exit_code, 0);
         EXPECT_NE(replay.out.find("<zem-version-changelog>"), std::string::npos) << replay.out;
         EXPECT_EQ(message, "Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: " +
                                std::string(without_trailing_newlines(replay.out)));
       }},
      {"sentinel_rewritten_with_a_wrong_version", "first_install_silent_writes_sentinel", std::nullopt,
       R"(the failed check looked for "1.10.10")",
       broken_tool("", R"(printf '{"version":"1.10.1"}' > "$sentinel")"),
       [](const std::string& message, const ProgramRun& replay, const std::filesystem::path& fresh) {
         EXPECT_EQ(replay.exit_code, 0);
         EXPECT_EQ(message, R"(sentinel must contain current version; got: {"version":"1.10.1"})");
         EXPECT_EQ(read_file(fresh / "last-seen-version.json"), R"({"version":"1.10.1"})");
       }},
      // Takes a missing sentinel for version 0.0.0: a first install
      // announces a change. Run again in the sandbox it left, it would find
      // the sentinel it wrote and stay quiet.
      {"first_install_announced", "first_install_silent_writes_sentinel", std::nullopt,
       "  sentinel before the run: none",
       broken_tool(R"([ -e "$sentinel" ] || printf '{"version":"0.0.0"}' > "$sentinel")", ""),
       [](const std::string& message, const ProgramRun& replay, const std::filesystem::path& fresh) {
         EXPECT_EQ(replay.exit_code, 0);
         EXPECT_NE(message.find("first-install must not enqueue version-change rows\n  left: 1\n"), std::string::npos)
             << message;
         EXPECT_EQ(version_change_rows(fresh), "1\n");
       }},
  };
}

// Names the row in test output instead of dumping its bytes.
void PrintTo(const BrokenTool& tool, std::ostream* out) { *out << tool.name; }

class Reproduction : public ::testing::TestWithParam<BrokenTool> {};

TEST_P(Reproduction, PastedIntoBashItBringsTheFailureBack) {
  const BrokenTool& broken = GetParam();
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "with --keep-sandbox" : "without --keep-sandbox");
    const TempDir dir;
    const std::filesystem::path tmp = dir.subdir("tmp");
    const std::filesystem::path replays = dir.subdir("replays");
    const std::filesystem::path tool = dir.path() / "vorn";
    write_script(tool, broken.script);

    Invocation suite;
    suite.args = {"--tool", tool.string(), "--color", "never", "--exact", std::string(broken.failing_case)};
    if (keep) suite.args.push_back("--keep-sandbox");
    suite.env = {{"TMPDIR", tmp.string()}};
    const ProgramRun outcome = run(suite);
    const Report report = parse_report(outcome.out);
    ASSERT_EQ(failed_names(report), std::vector<std::string>{std::string(broken.failing_case)}) << outcome.out;
    const std::string& runs = report.runs.at(std::string(broken.failing_case));
    EXPECT_NE(runs.find(broken.shown + "\n"), std::string::npos) << runs;
    const std::string script = pasted_script(runs);
    ASSERT_FALSE(script.empty()) << runs;
    EXPECT_LT(script.size(), 4096u);

    Invocation by_hand;
    by_hand.program = "/bin/bash";
    by_hand.args = {"-c", script};
    by_hand.env = {{"TMPDIR", replays.string()}};
    const ProgramRun replay = run(by_hand);
    std::vector<std::filesystem::path> fresh;
    for (const auto& entry : std::filesystem::directory_iterator(replays)) fresh.push_back(entry.path());
    ASSERT_EQ(fresh.size(), 1u);
    broken.again(report.failures.at(std::string(broken.failing_case)), replay, fresh[0]);
    EXPECT_NE(runs.find("it returned: exit status: " + std::to_string(replay.exit_code) + "\n"), std::string::npos)
        << runs;

    std::vector<std::string> left = leftover_sandboxes(tmp);
    std::ranges::sort(left);
    if (!keep) {
      EXPECT_EQ(left, std::vector<std::string>{});
      continue;
    }
    // The sandbox as the tool left it, and beside it (in the same private
    // directory) the files as staged, each named as such in the report.
    ASSERT_EQ(left.size(), 1u);
    const std::filesystem::path home = tmp / left[0] / "home";
    const std::filesystem::path staged = tmp / left[0] / "home.staged-run-1";
    EXPECT_NE(runs.find("sandbox kept at " + home.string() + " (the files as the tool left them)\n"), std::string::npos)
        << runs;
    EXPECT_TRUE(runs.ends_with("\nthe files as staged before run 1 kept at " + staged.string())) << runs;
    const std::filesystem::path staged_sentinel = staged / "last-seen-version.json";
    EXPECT_EQ(std::filesystem::exists(staged_sentinel), broken.staged_sentinel.has_value());
    if (broken.staged_sentinel) {
      EXPECT_EQ(read_file(staged_sentinel), *broken.staged_sentinel);
    }
    EXPECT_TRUE(std::filesystem::exists(staged / "vornery/test-vorn/info.json"));
    EXPECT_FALSE(std::filesystem::exists(staged / "vornery/test-vorn/spool.db"));
  }
}

INSTANTIATE_TEST_SUITE_P(BrokenTools, Reproduction, ::testing::ValuesIn(broken_tools()),
                         [](const ::testing::TestParamInfo<BrokenTool>& row) { return std::string(row.param.name); });

// Every case's failure carries what it staged and a script to replay it,
// printable and under 4 KiB.
TEST(ReproductionOfEveryCase, IsBoundedPrintableAndNamesWhatWasStaged) {
  const TempDir dir;
  const std::filesystem::path tool = dir.path() / "vorn";
  write_script(tool, "#!/bin/bash\nexit 3\n");
  Invocation suite;
  suite.args = {"--tool", tool.string(), "--color", "never"};
  suite.env = {{"TMPDIR", dir.subdir("tmp").string()}};
  const Report report = parse_report(run(suite).out);
  ASSERT_EQ(report.runs.size(), case_names().size());
  for (const auto& [name, runs] : report.runs) {
    const std::string script = pasted_script(runs);
    EXPECT_LT(script.size(), 4096u) << name;
    EXPECT_TRUE(std::ranges::all_of(script, [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); })) << name;
    EXPECT_NE(runs.find("what the case staged:\n  running version: "), std::string::npos) << name;
  }
  EXPECT_NE(report.runs.at("echo_commune_does_not_spawn_when_version_block_fires")
                .find("  perch: test-live, session \"test-session-live\", ready; "
                      "test-live-psyche, session \"test-session-psyche\", ready\n"),
            std::string::npos);
  EXPECT_NE(report.runs.at("step_count_floors_to_one_when_changelog_missing_new_entry")
                .find("  changelog: the one-entry changelog (CHANGELOG.md, 59 bytes)\n"),
            std::string::npos);
  EXPECT_NE(report.runs.at("version_remind_non_semver_exits_1")
                .find("  running version: none (ZEM_OVERRIDE_PKG_VERSION unset)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
