// What a user meets when their tool is broken: failures they can reproduce,
// a report their terminal survives, bounded output, and a suite that ends
// cleanly on a signal or a tool that leaves a process behind.

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

/// A tool that runs the reference tool after `before` (bash), for the cases
/// to judge.
std::string wrapping_tool(std::string_view before) {
  return "#!/bin/bash\n" + std::string(before) + "\nexec '" + kRealVorn.string() + "' \"$@\"\n";
}

/// The process ids a tool script appended to `file`, one per line.
std::vector<pid_t> pids_in(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::istringstream lines(read_file(file).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
  }
  return pids;
}

/// Whether any of `pids` is still alive a moment after the suite ended
/// (orphans are reaped by init, which may take a little while).
bool any_alive(const std::vector<pid_t>& pids) {
  for (int round = 0; round < 100; ++round) {
    bool alive = false;
    for (const pid_t pid : pids) alive = alive || ::kill(pid, 0) == 0;
    if (!alive) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

/// The first byte of `text` that could act on a terminal, as a description,
/// or empty when there is none: C0 controls but line feed and tab, DEL, and
/// C1 controls in UTF-8.
std::string first_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1) {
      return "byte " + std::to_string(c) + " at " + std::to_string(i) + ": ..." +
             std::string(text.substr(i > 40 ? i - 40 : 0, 60));
    }
  }
  return {};
}

class BrokenTool : public ::testing::Test {
 protected:
  void SetUp() override { tmp_ = dir_.subdir("tmp"); }

  Invocation suite(std::string_view tool_script, std::vector<std::string> args = {}) {
    write_script(tool_, tool_script);
    Invocation invocation;
    invocation.args = {"--tool", tool_.string(), "--color", "never"};
    invocation.args.insert(invocation.args.end(), args.begin(), args.end());
    invocation.env = {{"TMPDIR", tmp_.string()}, {"PIDS", pids_.string()}};
    invocation.cwd = kProjectRoot;
    return invocation;
  }

  static process::Launch launch_of(const Invocation& invocation) {
    process::Launch launch;
    launch.program = invocation.program.string();
    launch.args = invocation.args;
    launch.env_edits = invocation.env;
    launch.cwd = invocation.cwd;
    return launch;
  }

  TempDir dir_;
  std::filesystem::path tmp_;
  const std::filesystem::path tool_ = dir_.path() / "vorn";
  const std::filesystem::path pids_ = dir_.path() / "pids";
};

TEST_F(BrokenTool, EscapeSequencesNeverReachTheTerminalRaw) {
  const std::string noise = R"(printf '\033]0;renamed\007\033[31mred\r\f\v\b\177\302\233 %s\n' "$1" | tee /dev/stderr)";
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--nocapture"}, {"-q"}, {"--show-output", "--test-threads=1"}}) {
    const ProgramRun outcome = run(suite(wrapping_tool(noise), extra));
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(first_control(outcome.out), "") << extra.size();
    EXPECT_EQ(first_control(outcome.err), "") << extra.size();
  }
  // What the tool printed is still there to read, in a visible form.
  const ProgramRun outcome = run(suite(wrapping_tool(noise)));
  EXPECT_NE(outcome.out.find(R"(\x1b]0;renamed\x07\x1b[31mred\x0d\x0c\x0b\x08\x7f\u{9b} hook-idle)"),
            std::string::npos)
      << outcome.out;
}

TEST_F(BrokenTool, AFailuresReproductionRunByHandGivesWhatTheReportShows) {
  const std::string tool =
      "#!/bin/bash\n"
      "input=$(cat)\n"
      "printf 'out:%s:%s\\n' \"$1\" \"$input\"\n"
      "printf 'err:%s:%s\\n' \"${ZEM_OVERRIDE_PKG_VERSION-unset}\" \"$(ls \"$ZEM_HOME\" | tr '\\n' ' ')\" >&2\n"
      "exit 3\n";
  for (const std::string_view name : {"sentinel_equal_no_emit", "version_remind_non_semver_exits_1"}) {
    Invocation invocation = suite(tool, {"--keep-sandbox", "--exact", std::string(name)});
    // Set in the user's shell; the version-remind case runs without it.
    invocation.env.push_back({"ZEM_OVERRIDE_PKG_VERSION", "9.9.9"});
    const ProgramRun outcome = run(invocation);
    const Report report = parse_report(outcome.out);
    ASSERT_EQ(failed_names(report), std::vector<std::string>{std::string(name)}) << outcome.out;
    const std::string& runs = report.runs.at(std::string(name));

    std::smatch found;
    ASSERT_TRUE(std::regex_search(runs, found, std::regex(R"(to run it again \(bash\):\n((  .*\n)+))"))) << runs;
    Invocation by_hand;
    by_hand.program = "/bin/bash";
    by_hand.args = {"-c", found[1].str()};
    by_hand.env = {{"ZEM_OVERRIDE_PKG_VERSION", "9.9.9"}, {"TMPDIR", dir_.path().string()}};
    const ProgramRun replayed = run(by_hand);

    EXPECT_EQ(replayed.exit_code, 3) << found[1].str();
    EXPECT_NE(runs.find("it returned: exit status: 3\n"), std::string::npos) << runs;
    // The report shows each stream line by line behind "| ".
    for (const auto& [stream, bytes] : {std::pair{"stdout", replayed.out}, std::pair{"stderr", replayed.err}}) {
      std::string shown = std::string("  ") + stream + " (" + std::to_string(bytes.size()) + " bytes):\n";
      std::istringstream lines(bytes);
      for (std::string line; std::getline(lines, line);) shown += "    | " + line + "\n";
      EXPECT_NE(runs.find(shown), std::string::npos) << shown << "\nnot in\n" << runs;
    }
    const bool hook = name == "sentinel_equal_no_emit";
    EXPECT_EQ(replayed.out, hook ? "out:hook-idle:{\"session_id\":\"test-session\"}\n" : "out:version-remind:\n");
    // The script recreated the files the tool saw, the sandbox was kept
    // with a copy of them beside it, and the report says where.
    EXPECT_EQ(replayed.err, hook ? "err:1.10.10:CHANGELOG.md last-seen-version.json vornery \n" : "err:unset:\n");
    const std::vector<std::string> kept = leftover_sandboxes(tmp_);
    ASSERT_EQ(kept.size(), 1u);
    const std::filesystem::path home = tmp_ / kept[0] / "home";
    EXPECT_NE(runs.find("\nsandbox kept at " + home.string() + " (the files as the tool left them)\n"),
              std::string::npos)
        << runs;
    EXPECT_TRUE(std::filesystem::is_directory(home.string() + ".staged-run-1"));
    std::filesystem::remove_all(tmp_ / kept[0]);
  }
}

TEST_F(BrokenTool, KeepSandboxKeepsExactlyTheFailingCasesSandboxes) {
  // Only version-remind is broken: three cases fail, thirteen pass.
  const std::string tool = wrapping_tool("[ \"$1\" = version-remind ] && exit 7");
  const ProgramRun without = run(suite(tool));
  EXPECT_EQ(parse_report(without.out).failed, 3u) << without.out;
  EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
  EXPECT_NE(without.out.find("sandbox removed; run again with --keep-sandbox"), std::string::npos);

  const ProgramRun with = run(suite(tool, {"--keep-sandbox"}));
  const Report report = parse_report(with.out);
  EXPECT_EQ(report.failed, 3u);
  // Each kept sandbox has the copy of its staged files beside it, in the
  // same private directory.
  const std::vector<std::string> kept = leftover_sandboxes(tmp_);
  EXPECT_EQ(kept.size(), 3u);
  for (const std::string& sandbox : kept) {
    EXPECT_NE(with.out.find("sandbox kept at " + (tmp_ / sandbox / "home").string() + " ("), std::string::npos)
        << sandbox;
    EXPECT_TRUE(std::filesystem::is_directory(tmp_ / sandbox / "home.staged-run-1")) << sandbox;
  }
}

// A tool that never ends, stopped by SIGINT or SIGTERM sent to the suite (a
// Ctrl-C reaches only the suite's process group; the tool has its own).
TEST_F(BrokenTool, ASignalLeavesNoSandboxNoProcessAndAReadableReport) {
  const std::string hang = "#!/bin/bash\necho $$ >> \"$PIDS\"\nsleep 1000 &\necho $! >> \"$PIDS\"\nwait\n";
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool with_timeout : {false, true}) {
      std::filesystem::remove(pids_);
      const std::filesystem::path junit = dir_.path() / "report.xml";
      std::vector<std::string> extra = {"--junit", junit.string(), "--test-threads=1"};
      if (with_timeout) extra.insert(extra.end(), {"--timeout", "600"});
      process::Child child(launch_of(suite(hang, extra)));
      for (int i = 0; i < 500 && pids_in(pids_).size() < 2; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_EQ(pids_in(pids_).size(), 2u);
      ::kill(child.pid(), signal);
      const process::Output output = child.wait();

      EXPECT_EQ(output.status.signal, signal) << output.status.to_string() << output.stdout_bytes;
      EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
      EXPECT_FALSE(any_alive(pids_in(pids_)));
      const std::string xml = read_file(junit).value_or("");
      EXPECT_NE(xml.find("<testsuites name=\"vorn-acceptance\" tests=\"1\" failures=\"1\""), std::string::npos)
          << xml;
      EXPECT_NE(xml.find("subprocess: interrupted"), std::string::npos) << xml;
    }
  }
}

// With two threads, a second case waits for the environment lock while the
// first one's tool hangs. After the interrupt, only the first case has run:
// the second never starts a tool or makes a sandbox.
TEST_F(BrokenTool, AnInterruptStartsNoCaseThatWasStillWaiting) {
  const std::string hang = "#!/bin/bash\necho $$ >> \"$PIDS\"\nexec sleep 1000\n";
  process::Child child(launch_of(suite(hang, {"--test-threads=2"})));
  for (int i = 0; i < 500 && pids_in(pids_).empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pids_in(pids_).size(), 1u);
  std::this_thread::sleep_for(100ms);  // the second case is waiting by now
  ::kill(child.pid(), SIGINT);
  const process::Output output = child.wait();

  EXPECT_EQ(output.status.signal, SIGINT);
  EXPECT_EQ(pids_in(pids_).size(), 1u);
  EXPECT_FALSE(any_alive(pids_in(pids_)));
  EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
  // One case failed by the interrupt; none started after it.
  const std::string& out = output.stdout_bytes;
  const std::size_t first = out.find("subprocess: interrupted");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("subprocess: interrupted", first + 1), std::string::npos) << out;
}

TEST_F(BrokenTool, OutputHeldOpenPastTheLeakBoundFailsTheRunAndKillsItsHolder) {
  // Every run leaves a process holding the tool's stdout and stderr.
  const std::string tool = "#!/bin/bash\nsleep 1000 &\necho $! >> \"$PIDS\"\nexec '" + kRealVorn.string() +
                           "' \"$@\"\n";
  const ProgramRun outcome = run(suite(tool, {"--leak-timeout", "0.2", "--test-threads=1"}));

  EXPECT_EQ(outcome.exit_code, 101) << outcome.out;
  EXPECT_EQ(parse_report(outcome.out).failed, 16u);
  EXPECT_NE(outcome.out.find("vorn hook-idle subprocess: exited, but a process it started held its output open for "
                             "more than 0.2 s and was killed"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(pids_in(pids_).size(), 16u);
  EXPECT_FALSE(any_alive(pids_in(pids_)));
  EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
}

// A process that leaves the tool's session and process group (setsid, then
// its parent exits) and holds its output: bounded by --timeout when given,
// else by the leak bound, and killed either way.
TEST_F(BrokenTool, AnEscapedProcessHoldingTheOutputIsBoundedAndKilled) {
  const std::string tool = wrapping_tool(
      "( setsid bash -c 'echo $$ >> \"$PIDS\"; exec sleep 1000' & )");
  for (const std::vector<std::string>& bound : {std::vector<std::string>{"--timeout", "2"}, {}}) {
    std::filesystem::remove(pids_);
    Invocation invocation = suite(tool, {"--exact", "sentinel_equal_no_emit"});
    invocation.args.insert(invocation.args.end(), bound.begin(), bound.end());
    invocation.limit = 60s;
    const ProgramRun outcome = run(invocation);

    ASSERT_FALSE(outcome.killed_at_limit) << outcome.out;
    EXPECT_EQ(outcome.exit_code, 101) << outcome.out;
    const std::string expected = bound.empty()
        ? "vorn hook-idle subprocess: exited, but a process it started held its output open for more than 5 s and "
          "was killed"
        : "vorn hook-idle subprocess: timed out after 2 s";
    EXPECT_NE(outcome.out.find(expected), std::string::npos) << outcome.out;
    EXPECT_EQ(pids_in(pids_).size(), 1u);
    EXPECT_FALSE(any_alive(pids_in(pids_)));
    EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
  }
}

// A detached companion that holds no output keeps working after the tool
// exits, here recreating a directory in the sandbox: it is killed at the end
// of its case, before the sandbox goes, and the case's output says so.
TEST_F(BrokenTool, ADetachedProcessIsKilledBeforeItsSandboxGoesAndNoted) {
  const std::string tool = wrapping_tool(
      "setsid bash -c 'while :; do mkdir -p \"$ZEM_HOME/still-here\"; sleep 0.02; done' "
      "</dev/null >/dev/null 2>&1 &\necho $! >> \"$PIDS\"");
  const ProgramRun outcome = run(suite(tool, {"--show-output", "--test-threads=1"}));

  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;  // a companion is no fault
  EXPECT_EQ(pids_in(pids_).size(), 17u);
  EXPECT_FALSE(any_alive(pids_in(pids_)));
  EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
  const Report report = parse_report(outcome.out);
  // The loop, and perhaps the sleep it was in.
  const std::string& shown = report.successes.at("sentinel_equal_no_emit");
  const std::regex header(R"(note: killed \d process(es)? that the case's tool runs started and left running:\n)");
  EXPECT_TRUE(std::regex_search(shown, header)) << shown;
  EXPECT_NE(shown.find(R"(: bash -c while :; do mkdir -p "$ZEM_HOME/still-here"; sleep 0.02; done)"), std::string::npos)
      << shown;
}

// The last case's run floods standard error with 500 MB of white space
// before the word the case looks for: memory stays flat and the case still
// finds the word at the very end.
TEST_F(BrokenTool, A500MegabyteStreamIsJudgedWholeInBoundedMemory) {
  const std::string tool = wrapping_tool(
      "if [ \"$2\" = not-a-version ]; then head -c 500000000 /dev/zero | tr '\\0' ' ' >&2; "
      "echo 'not a SemVer' >&2; exit 1; fi");
  const ProgramRun outcome = run(suite(tool, {"--exact", "version_remind_non_semver_exits_1"}));
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.out.substr(0, 2000);
  EXPECT_EQ(parse_report(outcome.out).passed, 1u);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024);  // KiB
  // The spill file was never in a directory.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(BrokenTool, AFloodingToolKeepsTheReportAndTheMemoryBounded) {
  const std::string flood = "head -c 50000000 /dev/zero | tr '\\0' x";
  const ProgramRun outcome = run(suite(wrapping_tool(flood), {"--test-threads=1"}));
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);

  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_GE(parse_report(outcome.out).failed, 5u) << outcome.out.substr(0, 2000);
  EXPECT_LT(outcome.out.size() + outcome.err.size(), 1u << 20);
  // ru_maxrss is in KiB: the largest child this test process waited for,
  // the suite itself, or anything the suite waited for.
  EXPECT_LT(usage.ru_maxrss, 64 * 1024);
}

TEST(CaseTimes, AddUpToAboutTheRunsWallTimeWithManyThreads) {
  Invocation invocation;
  invocation.args = {"--format", "json", "--report-time", "--test-threads", "8"};
  invocation.cwd = kProjectRoot;
  const ProgramRun outcome = run(invocation);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  double cases = 0;
  double whole = 0;
  const std::regex case_time(R"re("event": "ok", "exec_time": ([0-9.]+))re");
  const std::regex suite_time(R"re("type": "suite", "event": "ok".*"exec_time": ([0-9.]+))re");
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, case_time)) cases += std::stod(found[1]);
    if (std::regex_search(line, found, suite_time)) whole = std::stod(found[1]);
  }
  ASSERT_GT(whole, 0) << outcome.out;
  // The cases run one at a time under the environment lock, so their own
  // times add up to about the run; counting the waits for the lock made
  // them add up to several times the run with eight threads. The slack is
  // for a worker that is descheduled between releasing the lock and
  // stopping its clock on a loaded machine.
  EXPECT_LE(cases, whole * 1.5 + 0.05) << outcome.out;
}

TEST(JunitConsumer, JunitparserReadsEveryCaseItsOutcomeAndMessage) {
  if (std::system("/usr/bin/python3 -c 'import junitparser' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-junitparser is not installed (scripts/deps.sh installs it)";
  }
  const TempDir dir;
  const std::filesystem::path tool = dir.path() / "vorn";
  const std::filesystem::path junit = dir.path() / "ci" / "reports" / "junit.xml";
  write_script(tool, wrapping_tool("[ \"$1\" = version-remind ] && { printf '\\033[31mno\\n' >&2; exit 7; }"));
  Invocation invocation;
  invocation.args = {"--tool", tool.string(), "--junit", junit.string()};
  invocation.cwd = kProjectRoot;
  const ProgramRun suite_run = run(invocation);
  EXPECT_EQ(suite_run.exit_code, 101);

  Invocation reader;
  reader.program = "/usr/bin/python3";
  reader.args = {"-c",
                 "import sys\n"
                 "from junitparser import JUnitXml, Failure\n"
                 "xml = JUnitXml.fromfile(sys.argv[1])\n"
                 "print(xml.tests, xml.failures)\n"
                 "for suite in xml:\n"
                 "    props = {p.name: p.value for p in suite.properties()}\n"
                 "    print(suite.name, suite.tests, suite.failures, props['tool'] == sys.argv[2], 'suite_version' in props)\n"
                 "    for case in sorted(suite, key=lambda c: c.name):\n"
                 "        failures = [r for r in case.result if isinstance(r, Failure)]\n"
                 "        print(case.name, 'failed: ' + failures[0].message if failures else 'passed')\n",
                 junit.string(), tool.string()};
  const ProgramRun read = run(reader);
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out,
            "16 2\n"
            "vorn-acceptance 16 2 True True\n"
            "block_reason_matches_reference_invariants passed\n"
            "echo_commune_does_not_spawn_when_version_block_fires passed\n"
            "first_install_silent_writes_sentinel passed\n"
            "malformed_sentinel_treated_as_first_install passed\n"
            "multi_step_mismatch_emits_block_with_step_count passed\n"
            "no_perch_skips_emission passed\n"
            "sentinel_equal_no_emit passed\n"
            "single_step_mismatch_emits_block passed\n"
            "step_count_floors_to_one_when_changelog_missing_new_entry passed\n"
            "stop_hook_active_skips_emission passed\n"
            "stop_hook_produces_no_stdout_on_mismatch passed\n"
            "version_remind_missing_arg_exits_nonzero passed\n"
            "version_remind_non_semver_exits_1 failed: assertion `left == right` failed: non-semver arg must exit 1; "
            "stderr=\\x1b[31mno\n"
            "version_remind_rollback_round_trip failed: exit non-zero: exit status: 7\n"
            "vorn_echo_commune_guard_skips_emission passed\n"
            "vorn_message_lands_on_self_perch_spool passed\n");
}

}  // namespace
}  // namespace e2e
