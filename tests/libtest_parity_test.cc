// The suite's command line next to a real libtest binary's. A libtest peer
// with sixteen tests of the suite's case names is built with rustc at test
// time; both run the same table of command lines, and their exit status,
// what each stream got and the shape of every line are compared after times,
// seeds, thread ids and the text of failure messages are normalised away.
// The differences that are meant are listed, with their reasons, in
// `kAllowed` and in the few normalisations below; everything else must match.

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process/testing.h"

namespace {

namespace fs = std::filesystem;
using process::testing::Invocation;
using process::testing::ProgramRun;
using Args = std::vector<std::string>;

// What the peer's one printing test writes when it passes, the very note the
// suite's reference-block case prints, after its checks, when run away from
// the source tree.
constexpr std::string_view kNote =
    "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt missing. "
    "Regenerate via `make reference-block`.";

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/// Free text (a failure message, a panic, the suite's reproduction) becomes
/// one "<failure text>" line; the peer's and the suite's printed note, error
/// and warning lines stay as they are.
std::vector<std::string> collapse_free_text(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  bool in_free_text = false;
  for (const std::string& line : lines) {
    if (line == kNote || starts_with(line, "error: ") || starts_with(line, "warning: ")) {
      out.push_back(line);
      in_free_text = false;
    } else if (!line.empty() && !in_free_text) {
      out.emplace_back("<failure text>");
      in_free_text = true;
    }
  }
  return out;
}

std::string normalise_body(const std::string& text) { return joined(collapse_free_text(lines_of(text))); }

/// One JSON event line with its times, seed and free text normalised; the
/// key order is kept, since it is part of the line's shape.
std::string normalise_json_line(std::string line) {
  static const std::regex time(R"("exec_time": [0-9.eE+-]+)");
  static const std::regex seed(R"("shuffle_seed": [0-9]+)");
  // The suite's cases have no source location to tell: the one member libtest
  // has and the suite has not.
  static const std::regex location(
      R"(, "source_path": "[^"]*", "start_line": [0-9]+, "start_col": [0-9]+, "end_line": [0-9]+, "end_col": [0-9]+)");
  line = std::regex_replace(line, location, "");
  line = std::regex_replace(line, time, R"("exec_time": T)");
  line = std::regex_replace(line, seed, R"("shuffle_seed": S)");
  const std::size_t at = line.find(R"("stdout": ")");
  if (at == std::string::npos) return line;
  // The value runs to the closing quote that no backslash escapes.
  std::size_t end = at + 11;
  while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
  const std::string value = nlohmann::json::parse(line.substr(at + 10, end + 1 - (at + 10))).get<std::string>();
  return line.substr(0, at + 10) + nlohmann::json(normalise_body(value)).dump() + line.substr(end + 1);
}

bool is_report_line(const std::string& line) {
  return (starts_with(line, "test ") && !starts_with(line, "test result:")) || starts_with(line, R"({ "type": "test")");
}

/// What is compared of one stream. Parallel runs finish their cases in any
/// order, so unless `ordered` each block of per-case lines is sorted.
std::string normalise(const std::string& text, bool ordered, bool stderr_stream) {
  static const std::regex finished(R"(finished in [0-9]+\.[0-9]+s)");
  static const std::regex timed(R"( <[0-9]+\.[0-9]+s>)");
  static const std::regex seed(R"(shuffle seed: [0-9]+)");
  std::vector<std::string> lines;
  for (std::string line : lines_of(text)) {
    // libtest ends a colour with the terminal's own reset (from terminfo),
    // the suite with the plain one every terminal knows.
    for (std::size_t at; (at = line.find("\x1b(B\x1b[m")) != std::string::npos;) line.replace(at, 6, "\x1b[0m");
    line = std::regex_replace(line, finished, "finished in T");
    line = std::regex_replace(line, timed, " <T>");
    line = std::regex_replace(line, seed, "shuffle seed: S");
    if (starts_with(line, "{")) line = normalise_json_line(line);
    lines.push_back(line);
  }
  // What an uncaptured case prints goes straight to standard error.
  if (stderr_stream) return joined(collapse_free_text(lines));

  // The body of each "---- NAME stdout ----" section is free text but for
  // the note the printing case leaves.
  static const std::regex header(R"(---- \S+ stdout ----)");
  const auto is_header = [](const std::string& line) { return std::regex_match(line, header); };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size();) {
    if (!is_header(lines[i])) {
      out.push_back(lines[i++]);
      continue;
    }
    // libtest writes the sections in the order the cases finished, the
    // suite in name order: the same in a serial run.
    std::vector<std::vector<std::string>> sections;
    while (i < lines.size() && is_header(lines[i])) {
      std::vector<std::string> section = {lines[i++]};
      std::vector<std::string> body;
      while (i < lines.size() && !is_header(lines[i]) && lines[i] != "failures:" && lines[i] != "successes:") {
        body.push_back(lines[i++]);
      }
      for (const std::string& line : collapse_free_text(body)) section.push_back(line);
      section.emplace_back();
      sections.push_back(std::move(section));
    }
    if (!ordered) std::sort(sections.begin(), sections.end());
    for (const std::vector<std::string>& section : sections) out.insert(out.end(), section.begin(), section.end());
  }
  if (!ordered) {
    for (auto first = out.begin(); first != out.end();) {
      if (!is_report_line(*first)) {
        ++first;
        continue;
      }
      auto last = std::find_if_not(first, out.end(), is_report_line);
      std::sort(first, last);
      first = last;
    }
  }
  return joined(out);
}

/// The --help text: its content is the suite's own (see kAllowed), its
/// layout libtest's: the usage line, then the option lines in getopts'
/// columns.
std::string help_shape(const std::string& text, const std::string& program) {
  std::string out;
  for (std::string line : lines_of(text)) {
    if (line == "Options:" || line.empty()) {
      out += line + "\n";
      continue;
    }
    if (starts_with(line, "Usage: ")) {
      const std::size_t at = line.find(program);
      if (at != std::string::npos) line.replace(at, program.size(), "PROGRAM");
      out += line + "\n";
      continue;
    }
    if (out.find("\n\n\n") != std::string::npos) break;  // the paragraphs after the options
    static const std::regex option(R"(^    ((-[A-Za-z], |    )--[a-z-]+|-[A-Za-z])( [^ ]+)?( +\S.*| ?)$)");
    static const std::regex continuation(R"(^ {24}\S.*$)");
    // libtest's option parser wraps descriptions at 54 characters, column 78.
    if (line.size() <= 78 && (std::regex_match(line, option) || std::regex_match(line, continuation))) {
      if (!out.ends_with("<option lines>\n")) out += "<option lines>\n";
    } else {
      out += "? " + line + "\n";
    }
  }
  return out;
}

enum Allowance {
  kNone,
  /// The option list and paragraphs are the suite's: its own options
  /// (--tool, --timeout, --keep-sandbox, --junit, --version) and none of
  /// libtest's that mean nothing here (--force-run-in-process,
  /// --exclude-should-panic, --ensure-time, --format junit, -Z). Only the
  /// layout is compared.
  kHelpText,
  /// Which order a shuffle seed gives is the random generator's: the suite
  /// uses its own, so the same seed orders the cases differently. Both print
  /// the seed and run every case.
  kShuffleOrder,
  /// Under --format junit both write a JUnit document; the suite's is its
  /// --junit report, one element per line, with the run's properties.
  /// Only the XML declaration is compared.
  kJunitDocument,
};

struct Row {
  std::string label;
  Args args;
  bool peer_unstable = false;  // libtest needs -Z unstable-options for it
  bool failing = false;        // run against a tool that fails some cases
  bool ordered = false;        // the report is in one order (one worker)
  Allowance allowed = kNone;
};

const Row kTable[] = {
    {"plain", {}},
    {"plain, failing", {}, false, true},
    {"filter", {"version_remind"}},
    {"two filters", {"sentinel", "perch"}},
    {"filter matching nothing", {"no_such_case"}},
    {"--exact", {"--exact", "no_perch_skips_emission"}},
    {"--exact with a part of a name", {"--exact", "perch"}},
    {"--skip", {"--skip", "version"}},
    {"--skip twice", {"--skip", "version", "--skip=perch"}},
    {"filter and --skip", {"sentinel", "--skip", "malformed"}},
    {"--list", {"--list"}},
    {"--list with a filter", {"--list", "sentinel"}},
    {"--list --format terse", {"--list", "--format", "terse"}},
    {"--list --format json", {"--list", "--format", "json"}, true},
    {"--list --ignored", {"--list", "--ignored"}},
    {"-q", {"-q"}},
    {"--quiet, failing", {"--quiet", "--test-threads", "1"}, false, true, true},
    {"--format terse", {"--format", "terse"}},
    {"--format=terse, failing", {"--format=terse", "--test-threads=1"}, false, true, true},
    {"--format pretty", {"--format", "pretty"}},
    {"--format json", {"--format", "json"}, true},
    {"--format json, failing", {"--format", "json"}, true, true},
    {"--format json --show-output", {"--format", "json", "--show-output"}, true},
    {"--format json --report-time", {"--format", "json", "--report-time"}, true},
    {"--format junit, failing", {"--format", "junit"}, true, true, false, kJunitDocument},
    {"--ignored", {"--ignored"}},
    {"--include-ignored", {"--include-ignored"}},
    {"--nocapture", {"--nocapture"}},
    {"--nocapture, failing", {"--nocapture"}, false, true},
    {"--no-capture, failing", {"--no-capture"}, false, true},
    {"--show-output", {"--show-output"}},
    {"--show-output, failing", {"--show-output"}, false, true},
    {"--report-time", {"--report-time"}, true},
    {"--report-time, failing", {"--report-time", "--test-threads", "1"}, true, true, true},
    {"--shuffle", {"--shuffle"}, true, false, false, kShuffleOrder},
    {"--shuffle-seed", {"--shuffle-seed", "7", "--test-threads", "1"}, true, false, true, kShuffleOrder},
    {"--fail-fast, failing", {"--fail-fast", "--test-threads", "1"}, true, true, true},
    {"--test-threads 1", {"--test-threads", "1"}, false, false, true},
    {"--test-threads=1, failing", {"--test-threads=1"}, false, true, true},
    {"--test", {"--test"}},
    {"--bench", {"--bench"}},
    {"--bench with a filter, terse", {"--bench", "-q", "sentinel"}},
    {"--logfile", {"--logfile", "run.log"}},
    {"--color never, failing", {"--color", "never"}, false, true},
    {"--color always, failing", {"--color=always", "--test-threads", "1"}, false, true, true},
    {"-- then a filter", {"--", "sentinel"}},
    {"--exact --skip", {"--exact", "--skip", "perch", "--skip", "no_perch_skips_emission"}},
    {"--nocapture --show-output", {"--nocapture", "--show-output"}},
    {"--nocapture --format json, failing", {"--nocapture", "--format", "json"}, true, true},
    {"-q --report-time", {"-q", "--report-time"}, true},
    {"--color always -q, failing", {"--color", "always", "-q", "--test-threads", "1"}, false, true, true},
    {"--include-ignored --ignored", {"--include-ignored", "--ignored"}},
    {"--list --bench", {"--list", "--bench"}},
    {"--test --bench", {"--test", "--bench", "-q"}},
    {"--help", {"--help"}, false, false, false, kHelpText},
    {"-h", {"-h"}, false, false, false, kHelpText},
    {"unknown option", {"--frob"}},
    {"unknown short option", {"-x"}},
    {"missing value", {"--skip"}},
    {"duplicate option", {"--exact", "--exact"}},
    {"duplicate value option", {"--test-threads", "1", "--test-threads=2"}},
    {"flag given a value", {"--exact=yes"}},
    {"bad --color", {"--color", "sometimes"}},
    {"bad --format", {"--format", "xml"}, true},
    {"--test-threads 0", {"--test-threads", "0"}},
    {"--test-threads not a number", {"--test-threads", "many"}},
    {"--test-threads empty", {"--test-threads="}},
    {"bad --shuffle-seed", {"--shuffle-seed", "x"}, true},
};

class LibtestParity : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rustc_ = find_on_path("rustc");
    if (!rustc_) return;
    dir_ = new process::testing::TempDir();
    std::string source = R"(
fn case(name: &str) {
    if std::env::var("PEER_FAIL").unwrap_or_default().split(',').any(|n| n == name) {
        panic!("case failed");
    }
    if name == "block_reason_matches_reference_invariants" {
        eprintln!(")" + std::string(kNote) + R"(");
    }
}
)";
    for (const std::string& name : case_names()) {
      source += "#[test]\nfn " + name + "() { case(\"" + name + "\"); }\n";
    }
    process::testing::write_file(dir_->path() / "peer.rs", source);
    Invocation build;
    build.program = *rustc_;
    build.args = {"--test", "--edition", "2021", "-o", (dir_->path() / "peer").string(),
                  (dir_->path() / "peer.rs").string()};
    const ProgramRun built = process::testing::run_program(build);
    build_error_ = built.exit_code == 0 ? "" : "rustc failed:\n" + built.err;

    // A tool that does nothing: the cases that expect output fail, the ones
    // that expect silence pass. The peer fails the same ones.
    broken_tool_ = dir_->path() / "broken-vorn";
    process::testing::write_script(broken_tool_, "#!/bin/sh\nexit 0\n");
    const ProgramRun run = suite({"--tool", broken_tool_.string(), "--format", "terse"});
    static const std::regex failed(R"(^(\S+) --- FAILED$)");
    for (const std::string& line : lines_of(run.out)) {
      std::smatch match;
      if (std::regex_match(line, match, failed)) failing_ += (failing_.empty() ? "" : ",") + match[1].str();
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!rustc_) GTEST_SKIP() << "rustc is not on PATH: no libtest peer to compare with";
    ASSERT_EQ(build_error_, "");
    ASSERT_NE(failing_, "") << "the broken tool should fail some cases";
  }

  static Args case_names() {
    const ProgramRun listed = suite({"--list", "--format", "terse"});
    Args names;
    for (const std::string& line : lines_of(listed.out)) names.push_back(line.substr(0, line.find(':')));
    return names;
  }

  static Invocation suite_invocation(const Args& args) {
    Invocation invocation;
    invocation.program = SUITE_EXE;
    invocation.args = args;
    invocation.cwd = dir_->path();  // away from tests/fixtures: the reference-block case prints its note
    invocation.env = {{"NO_COLOR", std::nullopt}, {"VORN_TOOL", std::nullopt}};
    invocation.limit = std::chrono::seconds(120);
    return invocation;
  }

  static ProgramRun suite(const Args& args) { return process::testing::run_program(suite_invocation(args)); }

  static Invocation suite_row_invocation(const Row& row) {
    Args args = {"--tool", row.failing ? broken_tool_.string() : VORN_EXE};
    args.insert(args.end(), row.args.begin(), row.args.end());
    return suite_invocation(args);
  }

  static ProgramRun suite_run(const Row& row) { return process::testing::run_program(suite_row_invocation(row)); }

  static ProgramRun peer_run(const Row& row) { return process::testing::run_program(peer_invocation(row)); }

  static Invocation peer_invocation(const Row& row) {
    Invocation invocation;
    invocation.program = dir_->path() / "peer";
    invocation.args = row.args;
    if (row.peer_unstable) {
      invocation.args.insert(invocation.args.begin(), {"-Z", "unstable-options"});
      invocation.env.push_back({"RUSTC_BOOTSTRAP", "1"});
    }
    invocation.env.push_back({"RUST_BACKTRACE", "0"});
    invocation.env.push_back({"NO_COLOR", std::nullopt});
    invocation.env.push_back({"PEER_FAIL", row.failing ? failing_ : ""});
    invocation.cwd = dir_->path();
    invocation.limit = std::chrono::seconds(60);
    return invocation;
  }

  /// What differs between the two runs, or "" when they match.
  static std::string difference(const Row& row, const ProgramRun& ours, const ProgramRun& theirs) {
    if (ours.exit_code != theirs.exit_code) {
      return "exit status " + std::to_string(ours.exit_code) + ", libtest " + std::to_string(theirs.exit_code);
    }
    const std::string streams[2][2] = {{"stdout", "stderr"}};
    const bool ordered = row.ordered && row.allowed != kShuffleOrder;
    if (row.allowed == kJunitDocument) {
      const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
      if (!ours.out.starts_with(declaration) || !theirs.out.starts_with(declaration)) return "no JUnit document";
      return ours.err == theirs.err ? "" : "stderr differs";
    }
    const std::pair<std::string, std::string> compared[2] = {
        {row.allowed == kHelpText ? help_shape(ours.out, SUITE_EXE) : normalise(ours.out, ordered, false),
         row.allowed == kHelpText ? help_shape(theirs.out, (dir_->path() / "peer").string())
                                  : normalise(theirs.out, ordered, false)},
        {normalise(ours.err, ordered, true), normalise(theirs.err, ordered, true)},
    };
    for (int stream = 0; stream < 2; ++stream) {
      const std::vector<std::string> a = lines_of(compared[stream].first);
      const std::vector<std::string> b = lines_of(compared[stream].second);
      for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string mine = i < a.size() ? a[i] : "<end>";
        const std::string peer = i < b.size() ? b[i] : "<end>";
        if (mine != peer) {
          return streams[0][stream] + " line " + std::to_string(i + 1) + ":\n      suite:   " + mine +
                 "\n      libtest: " + peer;
        }
      }
    }
    return "";
  }

  static inline std::optional<fs::path> rustc_;
  static inline process::testing::TempDir* dir_ = nullptr;
  static inline std::string build_error_;
  static inline fs::path broken_tool_;
  static inline std::string failing_;  // the cases the broken tool fails, comma-separated
};

TEST_F(LibtestParity, EveryCommandLineMatchesALibtestBinary) {
  std::size_t matching = 0;
  std::string report;
  for (const Row& row : kTable) {
    const std::string diff = difference(row, suite_run(row), peer_run(row));
    if (diff.empty()) {
      ++matching;
      report += "  match     " + row.label + "\n";
    } else {
      report += "  DIFFERS   " + row.label + ": " + diff + "\n";
      ADD_FAILURE() << row.label << ": " << diff;
    }
  }
  std::printf("%s%zu of %zu command lines match libtest\n", report.c_str(), matching, std::size(kTable));
}

// Automatic colour needs a terminal: each side runs on the pseudo-terminal
// of script(1). libtest colours its report there, but not under --nocapture,
// where what the cases print mixes with it.
TEST_F(LibtestParity, AutomaticColourOnATerminalAsLibtest) {
  const std::optional<fs::path> script = find_on_path("script");
  if (!script) GTEST_SKIP() << "script(1) is not on PATH: no terminal to run on";
  const auto quoted = [](const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const auto on_terminal = [&](Invocation invocation) {
    std::string command = quoted(invocation.program.string());
    for (const std::string& arg : invocation.args) command += " " + quoted(arg);
    invocation.program = *script;
    invocation.args = {"-qec", command, "/dev/null"};
    invocation.env.push_back({"TERM", "xterm"});
    return process::testing::run_program(invocation);
  };
  const auto coloured = [](const ProgramRun& run) { return run.out.find("\x1b[3") != std::string::npos; };
  for (const bool nocapture : {false, true}) {
    Row row{"colour", {"--test-threads", "1"}, false, true, true};
    if (nocapture) row.args.push_back("--nocapture");
    const ProgramRun ours = on_terminal(suite_row_invocation(row));
    const ProgramRun theirs = on_terminal(peer_invocation(row));
    EXPECT_EQ(coloured(theirs), !nocapture) << "libtest on a terminal, --nocapture " << nocapture << ":\n" << theirs.out;
    EXPECT_EQ(coloured(ours), coloured(theirs)) << "--nocapture " << nocapture << ":\n" << ours.out;
  }
}

// The JSON events as a tool reads them back: every line one object, in
// libtest's schema, with the same keys as the peer's events of each kind.
TEST_F(LibtestParity, JsonEventsReadBackAsLibtestsSchema) {
  const auto keys_by_kind = [](const std::string& stream) {
    std::map<std::string, std::set<std::string>> kinds;
    for (const std::string& line : lines_of(stream)) {
      const nlohmann::json event = nlohmann::json::parse(line);  // throws, failing the test, when it is not JSON
      EXPECT_TRUE(event.is_object()) << line;
      std::set<std::string> keys;
      for (const auto& [key, value] : event.items()) {
        // No source location in the suite (see normalise_json_line).
        static const std::set<std::string> location = {"source_path", "start_line", "start_col", "end_line",
                                                       "end_col"};
        if (!location.contains(key)) keys.insert(key);
      }
      kinds[event.at("type").get<std::string>() + " " + event.at("event").get<std::string>()].insert(keys.begin(),
                                                                                                     keys.end());
    }
    return kinds;
  };
  for (const Row& row : {Row{"json", {"--format", "json", "--report-time"}, true, true},
                         Row{"json list", {"--list", "--format", "json"}, true}}) {
    const ProgramRun ours = suite_run(row);
    const ProgramRun theirs = peer_run(row);
    EXPECT_EQ(keys_by_kind(ours.out), keys_by_kind(theirs.out)) << row.label;
  }

  const ProgramRun run = suite_run({"json", {"--format", "json", "--report-time", "--test-threads", "1"}, true, true});
  std::vector<nlohmann::json> events;
  for (const std::string& line : lines_of(run.out)) events.push_back(nlohmann::json::parse(line));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().at("type"), "suite");
  EXPECT_EQ(events.front().at("event"), "started");
  const std::size_t count = events.front().at("test_count").get<std::size_t>();
  std::size_t passed = 0, failed = 0, started = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    const nlohmann::json& event = events[i];
    ASSERT_EQ(event.at("type"), "test");
    EXPECT_TRUE(event.at("name").is_string());
    const std::string kind = event.at("event").get<std::string>();
    if (kind == "started") {
      ++started;
      continue;
    }
    EXPECT_TRUE(event.at("exec_time").is_number());
    if (kind == "ok") {
      ++passed;
    } else {
      ASSERT_EQ(kind, "failed");
      ++failed;
      EXPECT_FALSE(event.at("stdout").get<std::string>().empty()) << "a failure says why";
    }
  }
  const nlohmann::json& end = events.back();
  EXPECT_EQ(end.at("type"), "suite");
  EXPECT_EQ(end.at("event"), "failed");
  EXPECT_EQ(started, count);
  EXPECT_EQ(end.at("passed").get<std::size_t>(), passed);
  EXPECT_EQ(end.at("failed").get<std::size_t>(), failed);
  EXPECT_EQ(passed + failed, count);
  EXPECT_GT(failed, 0u);
  EXPECT_EQ(end.at("ignored"), 0);
  EXPECT_EQ(end.at("measured"), 0);
  EXPECT_EQ(end.at("filtered_out"), 0);
  EXPECT_TRUE(end.at("exec_time").is_number());
}

}  // namespace
