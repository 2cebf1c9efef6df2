// Runs the built `vorn hook-idle` the way an operator's machine treats it:
// with a fault injected at one system call after another, and many runs at
// once. Whatever happens, a version change is announced: never lost, and
// repeated only when a run fails between committing the notice and recording
// the new version.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "vorn/hook_idle.h"
#include "vorn/home_lock.h"
#include "process/process.h"
#include "vorn/test_util.h"
#include "vorn/unique_fd.h"
#include "vorn/version_remind.h"

namespace vorn {
namespace {

using testing::TempDir;

const std::string kOld = R"({"version":"1.10.9"})";
const std::string kNew = R"({"version":"1.10.10"})";
constexpr std::string_view kSessionInput = R"({"session_id":"test-session"})";

// A home in which `vorn hook-idle`, running as 1.10.10 for session
// "test-session", announces the move from 1.10.9.
struct MismatchHome {
  explicit MismatchHome(const std::string& parent = "") : dir(parent) {
    testing::register_perch(dir.path(), "test-vorn", "test-session");
    testing::write_file(dir / "CHANGELOG.md", testing::kStandardChangelog);
    testing::write_file(sentinel(), kOld);
  }
  std::string sentinel() const { return dir / "last-seen-version.json"; }
  std::string spool() const { return dir / "vornery/test-vorn/spool.db"; }
  std::vector<std::string> env() const {
    return {"ZEM_HOME=" + dir.path(), "HOME=" + dir.path(), "ZUZUZA_PLUGIN_ROOT=" + dir.path(),
            "ZEM_OVERRIDE_PKG_VERSION=1.10.10"};
  }
  TempDir dir;
};

/// A started run: its child and where its output goes.
struct Started {
  std::unique_ptr<process::Child> child;
  std::string output;
};

// Starts `argv` with exactly `env` ("NAME=VALUE") as its environment, the
// file `input` as its standard input, and both outputs for the file
// `output`.
Started start(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& input,
              const std::string& output = "/dev/null") {
  process::Launch launch;
  launch.program = argv[0];
  launch.args.assign(argv.begin() + 1, argv.end());
  launch.inherit_environment = false;
  for (const std::string& entry : env) {
    const std::size_t equals = entry.find('=');
    launch.env_edits.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
  }
  launch.stdin_file = input;
  try {
    return {std::make_unique<process::Child>(launch), output};
  } catch (const process::Error& error) {
    ADD_FAILURE() << error.what();
    return {nullptr, output};
  }
}

// Waits for a started run: its exit code, or 128 + the signal that ended it.
int finish(Started started) {
  if (!started.child) return -1;
  const process::Output output = started.child->wait();
  if (started.output != "/dev/null") testing::write_file(started.output, output.stdout_bytes + output.stderr_bytes);
  return output.status.code ? *output.status.code : 128 + output.status.signal.value_or(0);
}

// What a reader of the spool finds: the version-change rows and whether the
// database passes its integrity check. The connection is read-write, like
// any reader's, so that a hot journal a killed writer left is rolled back.
struct SpoolState {
  int rows = 0;
  bool intact = true;
  std::string error;
};

SpoolState inspect_spool(const std::string& path) {
  SpoolState state;
  if (!testing::exists(path)) return state;
  sqlite3* db = nullptr;
  auto scalar = [&](const char* sql) -> std::string {
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    else
      state.error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return value;
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    state.intact = scalar("PRAGMA integrity_check") == "ok";
    const bool has_table = scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'messages'") == "1";
    if (has_table) state.rows = std::stoi("0" + scalar("SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'"));
  } else {
    state.intact = false;
    state.error = sqlite3_errmsg(db);
  }
  sqlite3_close_v2(db);
  return state;
}

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

// --- Fault injection ----------------------------------------------------------

// One system call of a clean mismatch run: its name and which call of that
// name it is within the process (what strace's `when=` counts).
struct Call {
  std::string name;
  int occurrence;
};

// The calls `vorn hook-idle` makes once it runs its own code (from reading
// the hook input on), parsed from an `strace -f -o` log. The loader's calls
// before that are counted for the occurrences but not returned.
std::vector<Call> calls_of_the_run(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  bool started = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::size_t begin = line.find_first_not_of("0123456789 ");
    const std::size_t paren = line.find('(', begin);
    if (begin == std::string::npos || paren == std::string::npos || line[begin] == '+' || line[begin] == '-')
      continue;
    const std::string name = line.substr(begin, paren - begin);
    const int occurrence = ++seen[name];
    started = started || line.compare(begin, 8, "read(0, ") == 0;
    if (started && name != "exit_group") calls.push_back({name, occurrence});
  }
  return calls;
}

enum class Verdict { kDone, kRetried, kLost, kRepeated, kCorrupt, kOdd };

struct Trial {
  std::size_t position;  // index into the run's calls
  std::string fault;     // "error=EIO", "error=ENOSPC" or "signal=SIGKILL"
  Verdict verdict = Verdict::kOdd;
  std::string detail;
};

// Runs one mismatch run with `fault` at `call`, then judges what it left:
// a new sentinel must come with exactly one row; an old one must lead a
// clean rerun to exactly one row.
void run_trial(const std::string& strace, const std::string& parent, const std::string& input, const Call& call,
               Trial* trial) {
  MismatchHome home(parent);
  const std::string inject = "inject=" + call.name + ":" + trial->fault + ":when=" + std::to_string(call.occurrence);
  // Not --seccomp-bpf: strace 6.1 then drops the signal injections.
  const int status = finish(start({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call.name,
                                   "-e", inject, "--", VORN_EXE, "hook-idle"},
                                  home.env(), input));
  const std::optional<std::string> sentinel = testing::read_file(home.sentinel());
  SpoolState spool = inspect_spool(home.spool());
  std::ostringstream detail;
  detail << "exit " << status << ", " << spool.rows << " rows";
  if (trial->fault == "signal=SIGKILL" && status != 128 + SIGKILL) {
    detail << "; the run was not killed";  // the fault never happened: the test is broken
  } else if (!spool.intact) {
    trial->verdict = Verdict::kCorrupt;
  } else if (sentinel == kNew) {
    trial->verdict = spool.rows == 1 ? Verdict::kDone : spool.rows == 0 ? Verdict::kLost : Verdict::kRepeated;
  } else if (sentinel == kOld) {
    const int rerun = finish(start({VORN_EXE, "hook-idle"}, home.env(), input));
    spool = inspect_spool(home.spool());
    detail << "; rerun exit " << rerun << ", " << spool.rows << " rows";
    if (!spool.intact || testing::read_file(home.sentinel()) != kNew)
      trial->verdict = Verdict::kOdd;
    else
      trial->verdict = spool.rows == 1 ? Verdict::kRetried : spool.rows == 0 ? Verdict::kLost : Verdict::kRepeated;
  } else {
    detail << "; sentinel " << sentinel.value_or("(none)");
  }
  if (!spool.error.empty()) detail << "; spool: " << spool.error;
  trial->detail = detail.str();
}

TEST(FaultInjection, NoNoticeIsLostWhicheverCallFails) {
  const std::string strace = find_in_path("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/deps.sh installs it)";
  // The runs sync often; on tmpfs that is free and the calls are the same.
  const std::string parent = testing::exists("/dev/shm") ? "/dev/shm" : "";
  TempDir scratch(parent);
  const std::string input = scratch / "input.json";
  testing::write_file(input, kSessionInput);

  // The calls of one clean run, and where in them the notice is committed
  // (the rollback journal is deleted) and the sentinel moved on.
  MismatchHome clean(parent);
  const std::string log = scratch / "trace.log";
  ASSERT_EQ(finish(start({strace, "-f", "-qq", "-o", log, "--", VORN_EXE, "hook-idle"}, clean.env(), input)), 0);
  ASSERT_EQ(testing::read_file(clean.sentinel()), kNew);
  ASSERT_EQ(inspect_spool(clean.spool()).rows, 1);
  const std::vector<Call> calls = calls_of_the_run(testing::read_file(log).value_or(""));
  const auto is = [&](std::size_t i, const char* name) { return calls[i].name == name; };
  std::size_t commit = calls.size(), rename = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (is(i, "unlink") && commit == calls.size()) commit = i;
    if (is(i, "rename")) rename = i;
  }
  ASSERT_LT(commit, rename) << "the run deletes the journal, then renames the sentinel:\n" << *testing::read_file(log);

  std::vector<Trial> trials;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    trials.push_back({.position = i, .fault = "error=EIO", .detail = ""});
    trials.push_back({.position = i, .fault = "signal=SIGKILL", .detail = ""});
    for (const char* name : {"openat", "write", "pwrite64", "fsync", "fdatasync", "rename", "ftruncate"})
      if (is(i, name)) trials.push_back({.position = i, .fault = "error=ENOSPC", .detail = ""});
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(4u, 2 * std::thread::hardware_concurrency()); ++w)
    workers.emplace_back([&] {
      for (std::size_t t; (t = next++) < trials.size();)
        run_trial(strace, parent, input, calls[trials[t].position], &trials[t]);
    });
  for (std::thread& worker : workers) worker.join();

  std::map<Verdict, int> counts;
  std::string repeated_at;
  for (const Trial& t : trials) {
    ++counts[t.verdict];
    const std::string where = "#" + std::to_string(t.position) + " " + calls[t.position].name + " (" + t.fault + ")";
    if (t.verdict == Verdict::kRepeated) {
      repeated_at += " " + where;
      EXPECT_TRUE(t.position > commit && t.position <= rename)
          << where << " repeated the notice before the commit or after the rename: " << t.detail;
    }
    EXPECT_NE(t.verdict, Verdict::kLost) << where << " lost the notice: " << t.detail;
    EXPECT_NE(t.verdict, Verdict::kCorrupt) << where << " left a spool that fails its integrity check: " << t.detail;
    EXPECT_NE(t.verdict, Verdict::kOdd) << where << ": " << t.detail;
  }
  std::cout << trials.size() << " faulted runs over " << calls.size() << " calls (commit at #" << commit
            << ", rename at #" << rename << "): " << counts[Verdict::kDone] << " done, " << counts[Verdict::kRetried]
            << " left for a clean rerun, " << counts[Verdict::kLost] << " lost, " << counts[Verdict::kRepeated]
            << " repeated" << (repeated_at.empty() ? "" : " at" + repeated_at) << '\n';
}

// --- Concurrency --------------------------------------------------------------

TEST(Concurrency, SimultaneousRunsAnnounceOnce) {
  TempDir scratch;
  const std::string input = scratch / "input.json";
  testing::write_file(input, kSessionInput);
  constexpr int kTrials = 10;
  constexpr int kRuns = 8;
  for (int trial = 0; trial < kTrials; ++trial) {
    MismatchHome home;
    // Every other trial, the runs start while the home is locked, so that
    // all of them are at the lock when it is let go.
    std::optional<HomeLock> gate;
    if (trial % 2 == 1) {
      std::string err;
      ASSERT_TRUE(gate.emplace().acquire(home.dir.path(), std::chrono::milliseconds(0), &err)) << err;
    }
    std::vector<Started> runs;
    for (int run = 0; run < kRuns; ++run)
      runs.push_back(start({VORN_EXE, "hook-idle"}, home.env(), input, scratch / ("out-" + std::to_string(run))));
    gate.reset();
    for (int run = 0; run < kRuns; ++run)
      EXPECT_EQ(finish(std::move(runs[run])), 0) << testing::read_file(scratch / ("out-" + std::to_string(run))).value_or("");
    EXPECT_EQ(inspect_spool(home.spool()).rows, 1) << "trial " << trial;
    EXPECT_EQ(testing::read_file(home.sentinel()), kNew);
  }
}

// The home directory is among the open files of `pid`.
bool has_open(pid_t pid, const std::string& path) {
  std::error_code ignored;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
    if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
  return false;
}

TEST(Concurrency, ARunBehindAHeldLockWaitsThenFindsTheChangeRecorded) {
  TempDir scratch;
  const std::string input = scratch / "input.json";
  testing::write_file(input, kSessionInput);
  MismatchHome home;
  std::optional<HomeLock> held;
  std::string err;
  ASSERT_TRUE(held.emplace().acquire(home.dir.path(), std::chrono::milliseconds(0), &err)) << err;

  Started run = start({VORN_EXE, "hook-idle"}, home.env(), input, scratch / "out");
  ASSERT_TRUE(run.child);
  const pid_t pid = run.child->pid();
  // Once it holds the home open, it has read the old sentinel and waits.
  const auto exited = [pid] {
    siginfo_t info{};
    // WNOWAIT: the run is reaped by `finish`, not here.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  };
  bool ended = false;
  while (!has_open(pid, home.dir.path()) && !(ended = exited())) ::usleep(1000);
  ASSERT_FALSE(ended) << "the run ended without waiting";
  // As the holder does after announcing the change.
  testing::write_file(home.sentinel(), kNew);
  held.reset();

  EXPECT_EQ(finish(std::move(run)), 0) << testing::read_file(scratch / "out").value_or("");
  EXPECT_EQ(testing::read_file(scratch / "out"), "");
  EXPECT_FALSE(testing::exists(home.spool())) << "the waiter took the equal-version path";
  EXPECT_EQ(testing::read_file(home.sentinel()), kNew);
}

TEST(Concurrency, GuardedAndUnchangedRunsTakeNoLock) {
  TempDir scratch;
  const std::string session = scratch / "session.json";
  const std::string stop = scratch / "stop.json";
  testing::write_file(session, kSessionInput);
  testing::write_file(stop, R"({"session_id":"test-session","stop_hook_active":true})");
  struct Row {
    const char* name;
    const std::string& input;
    std::string extra_env;
    bool unchanged;
  };
  const Row rows[] = {
      {"echo_commune", session, "VORN_ECHO_COMMUNE=1", false},
      {"stop_hook_active", stop, "", false},
      {"unchanged_version", session, "", true},
  };
  for (const Row& row : rows) {
    MismatchHome home;
    if (row.unchanged) testing::write_file(home.sentinel(), kNew);
    HomeLock held;
    std::string err;
    ASSERT_TRUE(held.acquire(home.dir.path(), std::chrono::milliseconds(0), &err)) << err;
    std::vector<std::string> env = home.env();
    if (!row.extra_env.empty()) env.push_back(row.extra_env);
    // A run that took the lock would give up on it and exit 1.
    EXPECT_EQ(finish(start({VORN_EXE, "hook-idle"}, env, row.input, scratch / "out")), 0)
        << row.name << ": " << testing::read_file(scratch / "out").value_or("");
    EXPECT_FALSE(testing::exists(home.spool())) << row.name;
  }
}

TEST(Concurrency, ALockHeldTooLongFailsTheRunWritingNothing) {
  MismatchHome home;
  HomeLock held;
  std::string err;
  ASSERT_TRUE(held.acquire(home.dir.path(), std::chrono::milliseconds(0), &err)) << err;

  Settings settings;
  settings.home = home.dir.path();
  settings.running_version = *Semver::parse("1.10.10");
  settings.changelog_path = home.dir / "CHANGELOG.md";
  settings.lock_wait = std::chrono::milliseconds(20);
  const std::string expected =
      "flock " + home.dir.path() + ": Resource temporarily unavailable (another run kept the home locked for 20 ms)";

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  ASSERT_EQ(::write(write_end.get(), kSessionInput.data(), kSessionInput.size()),
            static_cast<ssize_t>(kSessionInput.size()));
  write_end.reset();
  HookOutcome outcome;
  std::vector<std::string> warnings;
  EXPECT_FALSE(run_hook_idle(settings, read_end.get(), &outcome, &warnings, &err));
  EXPECT_EQ(err, expected);

  err.clear();
  EXPECT_FALSE(run_version_remind(settings, "1.0.0", &err));
  EXPECT_EQ(err, expected);

  EXPECT_EQ(testing::read_file(home.sentinel()), kOld);
  EXPECT_FALSE(testing::exists(home.spool()));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CHANGELOG.md", "last-seen-version.json", "vornery"}));
}

}  // namespace
}  // namespace vorn
