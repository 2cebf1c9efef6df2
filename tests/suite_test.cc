// The suite's contract seen from outside: it runs every case against the
// reference tool, selects and lists cases, finds the tool, gives each run of
// the tool exactly its environment and input, and notes a stale reference
// block without failing.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/visible_testing.h"
#include "tests/e2e_support.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

// Copies the suite's case names into owned strings, so callers can sort them, erase from them and
// compare them with vectors of std::string.
std::vector<std::string> all_names() {
  const std::vector<std::string_view> names = case_names();
  return {names.begin(), names.end()};
}

// Counts matches that may overlap, because each search restarts one character past the last hit.
// For example, "aaa" holds "aa" twice, at offsets 0 and 1.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

/// The case names a `--list` run printed, in order.
std::vector<std::string> listed_names(std::string_view out) {
  // Collects, in printed order, only the lines that end in ": test". The closing count line, such
  // as "16 tests, 0 benchmarks", has no such ending and is skipped.
  std::vector<std::string> names;
  std::istringstream lines{std::string(out)};
  for (std::string line; std::getline(lines, line);) {
    // Drops the six characters of ": test", so "sentinel_equal_no_emit: test" yields
    // "sentinel_equal_no_emit".
    if (line.ends_with(": test")) names.push_back(line.substr(0, line.size() - 6));
  }
  return names;
}

/// A script that notes its own name in `log` and then runs the real tool.
std::string marking_tool(std::string_view mark, const std::filesystem::path& log) {
  // The script appends the unquoted mark as one line to the log, then uses exec so that the real
  // tool's streams and exit status are the ones the suite sees. The log records which lookup path
  // was taken and does not change what the case observes.
  return "#!/bin/bash\necho " + std::string(mark) + " >> '" + log.string() + "'\nexec '" + kRealVorn.string() +
         "' \"$@\"\n";
}

// --- Running every case against the reference tool -------------------------

class CorrectTool : public ::testing::TestWithParam<Args> {};

// No --tool is given, so the suite finds its tool by its own lookup. The test checks all 16 cases
// ran and passed, the JUnit file lists each one without a failure, and no sandbox is left in the
// private TMPDIR.
TEST_P(CorrectTool, PassesEveryCase) {
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  const std::filesystem::path junit = dir.path() / "report.xml";
  Invocation invocation;
  invocation.args = {"--color", "never", "--junit", junit.string()};
  // Appends the parameter's thread option, or nothing, after the fixed options.
  invocation.args.insert(invocation.args.end(), GetParam().begin(), GetParam().end());
  // A TMPDIR of its own means leftover_sandboxes sees only the sandboxes this run created.
  invocation.env = {{"TMPDIR", tmp.string()}};
  invocation.cwd = kProjectRoot;

  const ProgramRun outcome = run(invocation);
  const Report report = parse_report(outcome.out);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(report.has_running_line);
  EXPECT_EQ(report.running, 16u);
  EXPECT_EQ(report.outcome.size(), 16u);
  EXPECT_EQ(failed_names(report), std::vector<std::string>{}) << outcome.out;
  EXPECT_EQ(report.summary_word, "ok");
  EXPECT_EQ(report.passed, 16u);
  EXPECT_EQ(report.failed, 0u);
  EXPECT_EQ(report.filtered_out, 0u);
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});

  // A missing JUnit file reads as empty, so the counts below fail instead of the read throwing.
  const std::string xml = read_file(junit).value_or("");
  EXPECT_EQ(count_of(xml, "<testcase "), 16u) << xml;
  EXPECT_EQ(count_of(xml, "<failure"), 0u) << xml;
  for (const std::string_view name : case_names()) {
    // Each case name must appear in double quotes, as an attribute value would.
    EXPECT_NE(xml.find("\"" + std::string(name) + "\""), std::string::npos) << name;
  }
}

// Runs the suite once forced onto one thread and once with its default thread count, so passing
// cannot depend on how cases are scheduled.
INSTANTIATE_TEST_SUITE_P(Threads, CorrectTool, ::testing::Values(Args{"--test-threads=1"}, Args{}),
                         [](const ::testing::TestParamInfo<Args>& row) {
                           // The empty parameter is the default thread count.
                           return row.param.empty() ? std::string("default") : std::string("one_thread");
                         });

// --- Listing and selecting cases -------------------------------------------

TEST(Listing, PrintsTheSixteenNamesInNameOrderAndTheirCount) {
  Invocation invocation;
  invocation.args = {"--list", "--tool", "/nonexistent/vorn"};  // nothing may run
  const ProgramRun outcome = run(invocation);

  EXPECT_EQ(outcome.exit_code, 0);
  std::vector<std::string> sorted = all_names();
  std::ranges::sort(sorted);
  EXPECT_EQ(listed_names(outcome.out), sorted);
  // The count line follows the names. "\n" before it proves it starts a line of its own.
  EXPECT_NE(outcome.out.find("\n16 tests, 0 benchmarks\n"), std::string::npos) << outcome.out;
  // Listing runs no case, so no "running" header may appear, even with a tool that does not exist.
  EXPECT_EQ(outcome.out.find("running"), std::string::npos) << outcome.out;
}

// A named row: filter arguments and the cases they must select, given in any order.
struct Selection {
  std::string_view name;
  Args args;
  std::vector<std::string> selected;
};

// Lets gtest name the row in its output by the row's name instead of dumping its bytes.
void PrintTo(const Selection& selection, std::ostream* out) { *out << selection.name; }

class Selecting : public ::testing::TestWithParam<Selection> {};

TEST_P(Selecting, ListsExactlyTheSelectedCases) {
  Invocation invocation;
  invocation.args = GetParam().args;
  // --list comes after the filters, so the filters select and nothing runs. No tool is needed for
  // that.
  invocation.args.push_back("--list");
  const ProgramRun outcome = run(invocation);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  // Listed in name order, as libtest lists.
  std::vector<std::string> expected = GetParam().selected;
  // Listing is in name order, so the expected names are sorted before comparing.
  std::ranges::sort(expected);
  EXPECT_EQ(listed_names(outcome.out), expected) << outcome.out;
}

// All case names except one whole name. std::erase removes every equal element, and removes none
// if the name is absent.
std::vector<std::string> all_but(std::string_view left_out) {
  std::vector<std::string> names = all_names();
  std::erase(names, std::string(left_out));
  return names;
}

// Plain filters match substrings, and several filters select the union of their matches. With
// --exact a filter must equal a whole name, so "sentinel" selects nothing. --skip also matches
// substrings, but under --exact it too needs the whole name, so skipping "no_perch" leaves all 16.
INSTANTIATE_TEST_SUITE_P(
    Filters, Selecting,
    ::testing::Values(
        Selection{"substring",
                  {"version_remind"},
                  {"version_remind_rollback_round_trip", "version_remind_missing_arg_exits_nonzero",
                   "version_remind_non_semver_exits_1"}},
        Selection{"several_filters_in_registry_order",
                  {"stop_hook", "no_perch"},
                  {"no_perch_skips_emission", "stop_hook_active_skips_emission",
                   "stop_hook_produces_no_stdout_on_mismatch"}},
        Selection{"exact_whole_name", {"--exact", "sentinel_equal_no_emit"}, {"sentinel_equal_no_emit"}},
        Selection{"exact_part_of_a_name", {"--exact", "sentinel"}, {}},
        Selection{"skip_substring",
                  {"--skip", "version_remind"},
                  [] {
                    // The expected list for a substring skip: all names less those beginning with
                    // version_remind.
                    std::vector<std::string> names = all_names();
                    std::erase_if(names, [](const std::string& name) { return name.starts_with("version_remind"); });
                    return names;
                  }()},
        Selection{"filter_then_skip",
                  {"emission", "--skip", "guard"},
                  {"no_perch_skips_emission", "stop_hook_active_skips_emission"}},
        Selection{"exact_skip_needs_the_whole_name", {"--exact", "--skip", "no_perch"}, all_names()},
        Selection{"exact_skip_of_a_whole_name", {"--exact", "--skip", "no_perch_skips_emission"},
                  all_but("no_perch_skips_emission")}),
    [](const ::testing::TestParamInfo<Selection>& row) { return std::string(row.param.name); });

// "version_remind" selects three cases, and "--skip missing" drops
// version_remind_missing_arg_exits_nonzero. That leaves 2 run and 16 − 2 = 14 counted as filtered
// out.
TEST(SelectedRun, RunsOnlyTheSelectedCasesAndCountsTheRestAsFilteredOut) {
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  Invocation invocation;
  invocation.args = {"version_remind", "--skip", "missing", "--color", "never"};
  invocation.env = {{"TMPDIR", tmp.string()}};
  const ProgramRun outcome = run(invocation);
  const Report report = parse_report(outcome.out);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(report.running, 2u);
  EXPECT_EQ(report.outcome, (std::map<std::string, std::string>{{"version_remind_non_semver_exits_1", "ok"},
                                                                  {"version_remind_rollback_round_trip", "ok"}}));
  EXPECT_EQ(report.passed, 2u);
  EXPECT_EQ(report.filtered_out, 14u);
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
}

// --- Finding the tool -------------------------------------------------------

TEST(ToolLookup, ToolOptionWinsOverTheEnvironmentWhichWinsOverTheDefault) {
  // Each candidate tool is a marking script that logs "option", "env" or "default" before running
  // the real tool. The log then shows which one the suite picked.
  const TempDir dir;
  const std::filesystem::path log = dir.path() / "calls";
  write_script(dir.path() / "from-option", marking_tool("option", log));
  write_script(dir.path() / "from-env", marking_tool("env", log));
  // A copy of the suite with a tool of its own beside it, to see the default.
  const std::filesystem::path beside = dir.subdir("beside");
  // A copy of the suite in its own directory looks for its default tool beside itself. That is the
  // marking script written next, not the project's real tool.
  std::filesystem::copy_file(kSuite, beside / "vorn-acceptance");
  write_script(beside / "vorn", marking_tool("default", log));
  const std::filesystem::path tmp = dir.subdir("tmp");

  // Takes the Invocation by value, so the arguments and TMPDIR appended here do not build up
  // across the three calls. The log is removed first, so each result reflects one run only. A log
  // that was never written yields "".
  const auto calls_of = [&](Invocation invocation) {
    std::filesystem::remove(log);
    // One case only, so the log holds the marks of that case's runs alone. The single expected
    // line shows that one tool, and only one, was called.
    invocation.args.insert(invocation.args.end(), {"--exact", "version_remind_rollback_round_trip"});
    invocation.env.push_back({"TMPDIR", tmp.string()});
    const ProgramRun outcome = run(invocation);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
    EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
    return std::filesystem::exists(log) ? read_file(log).value_or("") : std::string();
  };

  Invocation both;
  both.program = beside / "vorn-acceptance";
  both.args = {"--tool", (dir.path() / "from-option").string()};
  // Both the option and VORN_TOOL are set, and the option wins.
  both.env = {{"VORN_TOOL", (dir.path() / "from-env").string()}};
  EXPECT_EQ(calls_of(both), "option\n");

  Invocation env_only;
  env_only.program = beside / "vorn-acceptance";
  env_only.env = {{"VORN_TOOL", (dir.path() / "from-env").string()}};
  // Without the option, VORN_TOOL is used over the tool beside the suite.
  EXPECT_EQ(calls_of(env_only), "env\n");

  Invocation neither;
  neither.program = beside / "vorn-acceptance";
  // A nullopt value unsets VORN_TOOL, so an inherited value cannot pick the tool and the default
  // beside the suite is used.
  neither.env = {{"VORN_TOOL", std::nullopt}};
  EXPECT_EQ(calls_of(neither), "default\n");
}

class MissingTool : public ::testing::TestWithParam<bool> {};

// A tool that the user named and that cannot run is one error before any
// case; a suite with no tool beside it fails every case, as the tool is
// part of what it checks.
TEST_P(MissingTool, IsOneErrorWhenNamedAndEveryCaseOtherwise) {
  // true names a missing tool by --tool. false runs a lone copy of the suite whose default tool
  // does not exist. VORN_TOOL is unset in both cases.
  const bool by_option = GetParam();
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  Invocation invocation;
  invocation.args = {"--color", "never"};
  invocation.env = {{"TMPDIR", tmp.string()}, {"VORN_TOOL", std::nullopt}};
  std::filesystem::path expected_path;
  if (by_option) {
    expected_path = dir.path() / "no-such-vorn";
    invocation.args.insert(invocation.args.end(), {"--tool", expected_path.string()});
  } else {
    const std::filesystem::path alone = dir.subdir("alone");
    std::filesystem::copy_file(kSuite, alone / "vorn-acceptance");
    invocation.program = alone / "vorn-acceptance";
    expected_path = alone / "vorn";
  }

  const ProgramRun outcome = run(invocation);
  // 101 is the suite's failing exit status in both modes.
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
  if (by_option) {
    // A named tool is checked before any case runs: stdout stays empty and one error line names
    // the option and the path. There is no report to parse, hence the early return.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: the vorn tool to check cannot be run: --tool " + expected_path.string() +
                               ": No such file or directory\n");
    return;
  }
  const Report report = parse_report(outcome.out);
  // The default tool missing is a failure of each case. All 16 carry the same message naming the
  // path beside the suite.
  EXPECT_EQ(failed_names(report).size(), 16u) << outcome.out;
  EXPECT_EQ(report.failures.size(), 16u);
  for (const auto& [name, text] : report.failures) {
    EXPECT_EQ(text, "vorn binary must be built: " + expected_path.string() + ": No such file or directory") << name;
  }
}

// A directory and a plain file, each named by option and by variable, give four runs. The error
// line names its source as "--tool " or "VORN_TOOL=", then the path, then the system's reason.
TEST(NamedTool, EachWayItCannotRunIsOneErrorNamingPathAndReason) {
  const TempDir dir;
  const std::filesystem::path directory = dir.subdir("a-directory");
  const std::filesystem::path plain = dir.path() / "not-executable";
  // Written with write_file rather than write_script. The row expects running it to be refused
  // with "Permission denied".
  write_file(plain, "#!/bin/sh\n");
  struct Row {
    std::filesystem::path tool;
    std::string reason;
  };
  for (const Row& row : {Row{directory, "Is a directory"}, Row{plain, "Permission denied"}}) {
    for (const bool by_variable : {false, true}) {
      Invocation invocation;
      if (by_variable) {
        invocation.env = {{"VORN_TOOL", row.tool.string()}};
      } else {
        invocation.args = {"--tool", row.tool.string()};
      }
      const ProgramRun outcome = run(invocation);
      EXPECT_EQ(outcome.exit_code, 101);
      EXPECT_EQ(outcome.out, "");
      const std::string source = by_variable ? "VORN_TOOL=" : "--tool ";
      EXPECT_EQ(outcome.err,
                "error: the vorn tool to check cannot be run: " + source + row.tool.string() + ": " + row.reason + "\n");
    }
  }
}

// Names the rows "tool_option" for true and "nothing_beside_the_suite" for false.
INSTANTIATE_TEST_SUITE_P(Lookup, MissingTool, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "tool_option" : "nothing_beside_the_suite");
                         });

// --- Failing runs ----------------------------------------------------------

TEST(FailingTool, EveryCaseFailsTheJunitReportSaysSoAndNoSandboxIsLeft) {
  // A tool that always exits 1 must fail all 16 cases and report FAILED with exit 101. The JUnit
  // file must carry 16 testcases and 16 failures, and every sandbox must be removed even after
  // failures.
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  const std::filesystem::path tool = dir.path() / "vorn";
  const std::filesystem::path junit = dir.path() / "report.xml";
  write_script(tool, "#!/bin/bash\nexit 1\n");
  Invocation invocation;
  invocation.args = {"--tool", tool.string(), "--color", "never", "--junit", junit.string()};
  invocation.env = {{"TMPDIR", tmp.string()}};

  const ProgramRun outcome = run(invocation);
  const Report report = parse_report(outcome.out);

  EXPECT_EQ(outcome.exit_code, 101);
  // The expected failures are all the names, in name order.
  EXPECT_EQ(failed_names(report), [] {
    std::vector<std::string> names = all_names();
    std::ranges::sort(names);
    return names;
  }()) << outcome.out;
  EXPECT_EQ(report.summary_word, "FAILED");
  EXPECT_EQ(report.failed, 16u);
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
  const std::string xml = read_file(junit).value_or("");
  EXPECT_EQ(count_of(xml, "<testcase "), 16u);
  EXPECT_EQ(count_of(xml, "<failure"), 16u);
}

// A tool that writes escape sequences (a title change, an alternate screen),
// C1 controls and bidirectional overrides on both streams: no report hands
// them to a terminal, nor to a reader that decodes the JSON (`jq -r`) or
// the XML.
TEST(FailingTool, NoReportCarriesTheToolsControlCharacters) {
  const TempDir dir;
  const std::filesystem::path tool = dir.path() / "vorn";
  const std::filesystem::path junit = dir.path() / "report.xml";
  const std::string noise = R"(\033]0;owned\007\033[?1049h\033[2J\r\b\302\233)" "31m\\342\\200\\256txt\\342\\201\\246";
  // The tool prints the same bytes on stdout and then on stderr, and exits 1 so that the output
  // appears in the failure report.
  write_script(tool, "#!/bin/bash\nprintf '" + noise + "\\n'\nprintf '" + noise + "\\n' >&2\nexit 1\n");
  // Each output format is checked in turn. The substring filter "first_install" keeps the run
  // short.
  for (const char* format : {"json", "pretty", "junit"}) {
    Invocation invocation;
    invocation.args = {"--tool", tool.string(), "--format", format, "--junit", junit.string(), "first_install"};
    const ProgramRun outcome = run(invocation);
    EXPECT_EQ(outcome.exit_code, 101) << format;
    // Shown, in the visible form (its backslashes escaped once more in JSON).
    const std::string shown = format == std::string_view("json") ? R"(\\x1b]0;owned\\x07)" : R"(\x1b]0;owned\x07)";
    // The escape must still be visible in escaped form, so the tool's output is not simply
    // dropped.
    EXPECT_NE(outcome.out.find(shown), std::string::npos) << format << ":\n" << outcome.out;
    // Both the printed report and the JUnit file must pass first_control with an empty result.
    EXPECT_EQ(runner::testing::first_control(outcome.out), "") << format << ":\n" << outcome.out;
    EXPECT_EQ(runner::testing::first_control(read_file(junit).value_or("")), "") << read_file(junit).value_or("");
  }
}

/// Whether process `pid` is gone (a zombie waiting for a reaper counts as
/// gone: it runs no more).
bool process_gone(pid_t pid) {
  // Signal 0 only probes. ESRCH means no such process, and any other error counts as still
  // present. A live pid is then checked for the zombie state, the character two past the last ')'
  // in /proc/<pid>/stat. The last ')' is used because the command name inside the parentheses may
  // itself contain one. An unreadable stat file gives no ')' and counts as not gone.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

// The hung tool records its own pid and that of a background sleep, then waits forever. Two
// selected cases each run it once, giving 4 pids. A one-second --timeout must fail both cases and
// end all four processes, children included.
TEST(FailingTool, TimeoutKillsAHungToolWithItsChildrenAndFailsItsCase) {
  const TempDir dir;
  const std::filesystem::path pids = dir.path() / "pids";
  const std::filesystem::path tool = dir.path() / "vorn";
  write_script(tool, "#!/bin/bash\necho $$ >> '" + pids.string() + "'\nsleep 300 &\necho $! >> '" + pids.string() +
                         "'\nwait\n");
  const std::filesystem::path tmp = dir.subdir("tmp");
  Invocation invocation;
  invocation.env = {{"TMPDIR", tmp.string()}};
  invocation.args = {"--tool", tool.string(), "--timeout", "1", "--color", "never", "--exact",
                     "first_install_silent_writes_sentinel", "version_remind_rollback_round_trip"};
  invocation.limit = std::chrono::seconds(120);  // hang guard: far above the second the runs may take

  const ProgramRun outcome = run(invocation);
  // If the outer guard had to kill the suite, the suite's own timeout did not work, and the
  // remaining checks would mean nothing.
  ASSERT_FALSE(outcome.killed_at_limit);
  const Report report = parse_report(outcome.out);

  EXPECT_EQ(outcome.exit_code, 101);
  // Each timeout message names the subcommand its case runs: hook-idle for one case,
  // version-remind for the other.
  EXPECT_EQ(report.failures, (std::map<std::string, std::string>{
                                 {"first_install_silent_writes_sentinel", "vorn hook-idle subprocess: timed out after 1 s"},
                                 {"version_remind_rollback_round_trip",
                                  "vorn version-remind subprocess: timed out after 1 s"}}))
      << outcome.out;
  std::istringstream recorded(read_file(pids).value_or(""));
  std::size_t count = 0;
  // Reads pids until extraction fails, counting each one and checking that each is gone.
  for (pid_t pid; recorded >> pid; ++count) EXPECT_TRUE(process_gone(pid)) << "process " << pid << " still runs";
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
}

struct BadCommandLine {
  std::string_view name;
  Args args;
};

void PrintTo(const BadCommandLine& line, std::ostream* out) { *out << line.name; }

class MalformedCommandLine : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(MalformedCommandLine, Exits101WithoutRunningAnything) {
  Invocation invocation;
  invocation.args = GetParam().args;
  // A nonexistent tool goes first, so a bad line that was wrongly accepted still could not run the
  // real tool. The absence of a "running" line then shows that no case started.
  invocation.args.insert(invocation.args.begin(), {"--tool", "/nonexistent/vorn"});
  const ProgramRun outcome = run(invocation);

  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.out.find("running"), std::string::npos) << outcome.out;
  EXPECT_FALSE(outcome.err.empty());
}

INSTANTIATE_TEST_SUITE_P(Options, MalformedCommandLine,
                         ::testing::Values(BadCommandLine{"unknown_option", {"--frobnicate"}},
                                           BadCommandLine{"zero_threads", {"--test-threads", "0"}},
                                           BadCommandLine{"threads_not_a_number", {"--test-threads=two"}},
                                           BadCommandLine{"unknown_colour", {"--color", "sometimes"}},
                                           BadCommandLine{"negative_timeout", {"--timeout", "-1"}},
                                           BadCommandLine{"value_missing", {"--skip"}},
                                           BadCommandLine{"flag_with_value", {"--list=yes"}}),
                         [](const ::testing::TestParamInfo<BadCommandLine>& row) {
                           return std::string(row.param.name);
                         });

// --- What each run of the tool sees ----------------------------------------

struct SpiedRun {
  // What one tool run received, as the spy script recorded it: argv, the environment as NAME=value
  // entries and all of stdin.
  Args args;
  std::map<std::string, std::string> env;
  std::string stdin_bytes;
};

// Splits on NUL without yielding a trailing empty part. For example, "a\0b\0" gives {"a","b"}
// while "a\0\0b" gives {"a","","b"}. Empty text gives an empty vector, which is how a run with no
// arguments reads.
std::vector<std::string> split_nul(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// Each run left a mktemp base with .args, .env and .stdin beside it. Stripping the five characters
// of ".args" recovers that base. The order follows directory iteration, so callers treat the
// result as an unordered set.
std::vector<SpiedRun> spied_runs(const std::filesystem::path& spy_dir) {
  std::vector<SpiedRun> runs;
  for (const auto& entry : std::filesystem::directory_iterator(spy_dir)) {
    const std::filesystem::path path = entry.path();
    if (path.extension() != ".args") continue;
    const std::string stem = path.string().substr(0, path.string().size() - 5);
    SpiedRun run;
    run.args = split_nul(read_file(path).value_or(""));
    for (const std::string& item : split_nul(read_file(stem + ".env").value_or(""))) {
      const std::size_t equals = item.find('=');
      // The key runs up to the first '=', so values may themselves contain '='. An entry without
      // '=' gets an empty value.
      run.env[item.substr(0, equals)] = equals == std::string::npos ? "" : item.substr(equals + 1);
    }
    run.stdin_bytes = read_file(stem + ".stdin").value_or("");
    runs.push_back(std::move(run));
  }
  return runs;
}

// Returns nullopt for an unset variable, so that case stays distinct from a variable set to "".
std::optional<std::string> env_of(const SpiedRun& run, const std::string& name) {
  const auto found = run.env.find(name);
  if (found == run.env.end()) return std::nullopt;
  return found->second;
}

TEST(ToolEnvironment, EachRunSeesItsSandboxItsInputAndOnlyTheVariablesMeantForIt) {
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  const std::filesystem::path spy_dir = dir.subdir("spy");
  const std::filesystem::path tool = dir.path() / "vorn";
  // The spy records the arguments, the environment and stdin under a fresh mktemp name. It then
  // runs the real tool with the recorded stdin, so every case still behaves and passes.
  write_script(tool, "#!/bin/bash\n"
                     "f=$(mktemp \"$SPY_DIR/run.XXXXXX\")\n"
                     "printf '%s\\0' \"$@\" > \"$f.args\"\n"
                     "env -0 > \"$f.env\"\n"
                     "cat > \"$f.stdin\"\n"
                     "exec '" + kRealVorn.string() + "' \"$@\" < \"$f.stdin\"\n");
  Invocation invocation;
  invocation.args = {"--tool", tool.string(), "--color", "never"};
  // The suite's own environment holds everything a run must not inherit.
  invocation.env = {{"TMPDIR", tmp.string()},          {"SPY_DIR", spy_dir.string()},
                    {"VORN_SESSION_ID", "leak"},       {"VORN_ECHO_COMMUNE", "1"},
                    {"VORN_HANDOFF_CHILD", "1"},       {"VORN_SKIP_RESUME", "1"},
                    {"ZEM_OVERRIDE_PKG_VERSION", "9.9.9"}, {"ZEM_HOME", "/nowhere"},
                    {"ZUZUZA_PLUGIN_ROOT", "/elsewhere"},  {"USERPROFILE", "/nowhere"}};
  // The suite's own stdin must not reach any tool run. Each run gets only the input its case
  // supplies.
  invocation.stdin_bytes = "the suite's own input\n";

  const ProgramRun outcome = run(invocation);
  const Report report = parse_report(outcome.out);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(report.passed, 16u) << outcome.out;

  const std::vector<SpiedRun> runs = spied_runs(spy_dir);
  // 17 runs in all: 14 hook-idle runs and 3 version-remind runs.
  ASSERT_EQ(runs.size(), 17u);

  const std::vector<std::string> vorn_vars{"VORN_SESSION_ID", "VORN_ECHO_COMMUNE", "VORN_HANDOFF_CHILD",
                                           "VORN_SKIP_RESUME"};
  std::set<std::string> sandboxes;
  std::multiset<std::string> hook_inputs;
  std::multiset<std::string> hook_inputs_with_echo_commune;
  std::map<std::string, std::optional<std::string>> remind_version_by_arg;
  std::size_t hook_runs = 0;
  for (const SpiedRun& run : runs) {
    // Every run has ZEM_HOME, ZUZUZA_PLUGIN_ROOT, HOME and USERPROFILE all set to one sandbox
    // under the private TMPDIR. These replace the suite's /nowhere and /elsewhere values, and the
    // guard variable is set to "1".
    const std::string sandbox = env_of(run, "ZEM_HOME").value_or("");
    sandboxes.insert(sandbox);
    EXPECT_TRUE(sandbox.starts_with(tmp.string() + "/vorn-acceptance-")) << sandbox;
    EXPECT_EQ(env_of(run, "ZUZUZA_PLUGIN_ROOT"), sandbox);
    EXPECT_EQ(env_of(run, "HOME"), sandbox);
    EXPECT_EQ(env_of(run, "USERPROFILE"), sandbox);
    EXPECT_EQ(env_of(run, "ZEM_TRAMPOLINE_GUARD"), "1");

    // hook-idle runs get the version override 1.10.10 in place of the suite's 9.9.9. Three VORN_
    // variables are stripped, and VORN_ECHO_COMMUNE appears only where a case sets it, always as
    // "1".
    if (run.args == Args{"hook-idle"}) {
      ++hook_runs;
      hook_inputs.insert(run.stdin_bytes);
      EXPECT_EQ(env_of(run, "ZEM_OVERRIDE_PKG_VERSION"), "1.10.10");
      for (const char* name : {"VORN_SESSION_ID", "VORN_HANDOFF_CHILD", "VORN_SKIP_RESUME"}) {
        EXPECT_EQ(env_of(run, name), std::nullopt) << name;
      }
      const std::optional<std::string> echo_commune = env_of(run, "VORN_ECHO_COMMUNE");
      if (echo_commune) {
        EXPECT_EQ(*echo_commune, "1");
        hook_inputs_with_echo_commune.insert(run.stdin_bytes);
      }
    } else {
      ASSERT_GE(run.args.size(), 1u);
      ASSERT_LE(run.args.size(), 2u);
      EXPECT_EQ(run.args[0], "version-remind");
      const std::string positional = run.args.size() == 2 ? run.args[1] : "<none>";
      EXPECT_FALSE(remind_version_by_arg.contains(positional)) << positional;
      remind_version_by_arg[positional] = env_of(run, "ZEM_OVERRIDE_PKG_VERSION");
      EXPECT_EQ(run.stdin_bytes, "");
      // Unlike hook-idle, version-remind runs keep the suite's VORN_ values exactly as they were
      // set: "leak" and "1".
      EXPECT_EQ(env_of(run, "VORN_SESSION_ID"), "leak");
      for (const char* name : {"VORN_ECHO_COMMUNE", "VORN_HANDOFF_CHILD", "VORN_SKIP_RESUME"}) {
        EXPECT_EQ(env_of(run, name), "1") << name;
      }
    }
  }

  // 17 distinct ZEM_HOME values: no two runs share a sandbox.
  EXPECT_EQ(sandboxes.size(), 17u) << "every run has a sandbox of its own";
  EXPECT_EQ(hook_runs, 14u);
  const std::string test_session = R"({"session_id":"test-session"})";
  std::multiset<std::string> expected_inputs{R"({})", R"({"session_id":"test-session","stop_hook_active":true})",
                                             R"({"session_id":"test-session-live"})"};
  // 1 + 1 + 1 + 11 = 14 inputs, one for each hook-idle run.
  for (int i = 0; i < 11; ++i) expected_inputs.insert(test_session);
  EXPECT_EQ(hook_inputs, expected_inputs);
  // Exactly one run has the echo-commune variable, and its input is the plain test-session one.
  EXPECT_EQ(hook_inputs_with_echo_commune, std::multiset<std::string>{test_session});
  EXPECT_EQ(remind_version_by_arg, (std::map<std::string, std::optional<std::string>>{
                                       {"1.10.9", "1.10.10"}, {"<none>", std::nullopt}, {"not-a-version", std::nullopt}}));
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
}

// --- The reference block note ----------------------------------------------

constexpr std::string_view kReferenceFile = "tests/fixtures/version_changelog_block_reference.txt";
constexpr std::string_view kMissingNote =
    "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt missing. "
    "Regenerate via `make reference-block`.\n";
constexpr std::string_view kDiffersNote =
    "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt differs from live output. "
    "Regenerate via `make reference-block`.\n";

// A row says how to prepare the reference file, which note is expected, and whether --nocapture
// sends case output to stderr instead of into the report.
struct ReferenceSetup {
  std::string_view name;
  /// The reference file to run the suite beside, made from the real one
  /// (none when empty); null runs it from the project root with the real file.
  std::string (*make)(const std::string&);
  std::string_view note;  ///< empty: no note at all
  bool nocapture = false;
};

void PrintTo(const ReferenceSetup& setup, std::ostream* out) { *out << setup.name; }

class ReferenceNote : public ::testing::TestWithParam<ReferenceSetup> {};

TEST_P(ReferenceNote, IsWrittenOnlyWhenTheFileIsMissingOrDiffersAndNeverFailsTheCase) {
  const ReferenceSetup& setup = GetParam();
  const TempDir dir;
  const std::filesystem::path workdir = dir.subdir("work");
  const std::filesystem::path tmp = dir.subdir("tmp");
  Invocation invocation;
  invocation.env = {{"TMPDIR", tmp.string()}};
  // --nocapture lets the case write straight to stderr. --show-output instead prints captured
  // output of passing cases in the report on stdout.
  invocation.args = {"--exact", "block_reason_matches_reference_invariants", "--color", "never",
                     setup.nocapture ? "--nocapture" : "--show-output"};
  invocation.cwd = kProjectRoot;
  // With a maker, the suite runs from an empty work directory. The file is written there only when
  // the maker returns text, so an empty result means no file. A missing real file reads as "".
  if (setup.make) {
    const std::string real = read_file(kProjectRoot / kReferenceFile).value_or("");
    const std::string made = setup.make(real);
    if (!made.empty()) {
      std::filesystem::create_directories((workdir / kReferenceFile).parent_path());
      write_file(workdir / kReferenceFile, made);
    }
    invocation.cwd = workdir;
  }

  const ProgramRun outcome = run(invocation);
  const Report report = parse_report(outcome.out);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(report.passed, 1u);
  EXPECT_EQ(leftover_sandboxes(tmp), std::vector<std::string>{});
  // The note is looked for where the chosen capture mode sends case output.
  const std::string shown = setup.nocapture ? outcome.err : outcome.out;
  if (setup.note.empty()) {
    EXPECT_EQ(outcome.out.find("NOTE:"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err.find("NOTE:"), std::string::npos) << outcome.err;
  } else {
    // The note must appear exactly once, and the case still passes with exit 0.
    EXPECT_EQ(count_of(shown, setup.note), 1u) << shown;
    if (!setup.nocapture) {
      // With --show-output, the note sits in the report's section for the passing case.
      EXPECT_EQ(report.successes.count("block_reason_matches_reference_invariants"), 1u) << outcome.out;
    }
  }
}

// Results per row: a trailing 0xFF byte makes the file count as missing; one changed character
// makes it differ; added white space and CRLF at the ends give no note, since the ends are not
// compared.
INSTANTIATE_TEST_SUITE_P(
    Files, ReferenceNote,
    ::testing::Values(
        ReferenceSetup{"project_root", nullptr, ""},
        ReferenceSetup{"no_file", [](const std::string&) { return std::string(); }, kMissingNote},
        ReferenceSetup{"no_file_uncaptured", [](const std::string&) { return std::string(); }, kMissingNote, true},
        ReferenceSetup{"not_utf8", [](const std::string& real) { return real + "\xFF"; }, kMissingNote},
        ReferenceSetup{"one_character_changed",
                       [](const std::string& real) {
                         std::string changed = real;
                         // Replaces the first "1.10.9" with "1.10.8", which is six characters for
                         // six, so only one character differs.
                         const std::size_t at = changed.find("1.10.9");
                         if (at != std::string::npos) changed.replace(at, 6, "1.10.8");
                         return changed;
                       },
                       kDiffersNote},
        ReferenceSetup{"white_space_and_crlf_at_the_ends",
                       [](const std::string& real) { return "\r\n\t \n" + real + " \r\n\r\n"; }, ""}),
    [](const ::testing::TestParamInfo<ReferenceSetup>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace e2e
