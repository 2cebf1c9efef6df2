#include "process/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace process {
namespace {

// Orphans of the runs below come back to this process, as they do to the suite.
class AdoptOrphans : public ::testing::Environment {
  void SetUp() override { adopt_orphans(); }
};
const auto* const adopt = ::testing::AddGlobalTestEnvironment(new AdoptOrphans);

Launch program(std::string path, std::vector<std::string> args = {}) {
  Launch launch;
  launch.program = std::move(path);
  launch.args = std::move(args);
  return launch;
}

Launch shell(std::string script) { return program("/bin/sh", {"-c", std::move(script)}); }

Output run(const Launch& launch) { return run_to_end(launch); }

/// Whether `pid` is gone (or a zombie nobody reaped yet), waiting up to 2 s.
bool ends(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    std::string state;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!std::getline(stat, state) || state.substr(state.rfind(')') + 2, 1) == "Z") return true;
    ::usleep(20'000);
  }
  return false;
}

/// The message of the `Error` that `launch` ends with; empty when it returns.
std::string error_of(const Launch& launch) {
  try {
    run(launch);
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  Launch process = shell("printf out; printf err >&2; exit 3");
  const Output result = run(process);
  EXPECT_EQ(result.stdout_bytes, "out");
  EXPECT_EQ(result.stderr_bytes, "err");
  EXPECT_EQ(result.status.code, 3);
  EXPECT_FALSE(result.status.success());
  EXPECT_EQ(result.status.to_string(), "exit status: 3");
}

TEST(RunProcess, ChildFillingStderrBeforeReadingItsInputCompletes) {
  // More than a pipe holds, written before the child reads a byte: the suite
  // must drain stderr while it is still feeding stdin.
  Launch process = shell("head -c 300000 /dev/zero | tr '\\0' e >&2; wc -c");
  process.stdin_bytes = std::string(200000, 'i');
  const Output result = run(process);
  EXPECT_EQ(result.stderr_bytes.size(), 300000u);
  EXPECT_EQ(std::stoi(result.stdout_bytes), 200000);
  EXPECT_TRUE(result.status.success());
}

TEST(RunProcess, ChildThatNeverReadsItsInputIsNotAnError) {
  Launch process = shell("printf done");
  process.stdin_bytes = std::string(1 << 20, 'x');
  const Output result = run(process);
  EXPECT_EQ(result.stdout_bytes, "done");
  EXPECT_TRUE(result.status.success());
}

TEST(RunProcess, EmptyInputReadsEndOfInputAtOnce) {
  const Output result = run(shell("cat; printf end"));
  EXPECT_EQ(result.stdout_bytes, "end");
}

TEST(RunProcess, ChildKilledBySignalKeepsSignalApartFromCode) {
  const Output result = run(shell("kill -SEGV $$"));
  EXPECT_FALSE(result.status.code.has_value());
  EXPECT_EQ(result.status.signal, 11);
  EXPECT_FALSE(result.status.success());
  EXPECT_EQ(result.status.to_string(), "signal: 11 (SIGSEGV)");
}

TEST(RunProcess, ChildStartsWithDefaultDispositionsAndNoMask) {
  // The suite ignores SIGPIPE and may run with signals blocked; none of that
  // may reach the tool.
  signal(SIGPIPE, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  const Output result = run(shell("grep -E '^Sig(Ign|Blk)' /proc/self/status"));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // Signals 1 to 31 are the standard ones; the C library keeps signals 32
  // and 33 for itself, out of reach of any program.
  EXPECT_EQ(result.stdout_bytes.substr(0, 24), "SigBlk:\t0000000000000000") << result.stdout_bytes;
  const unsigned long long ignored = std::stoull(result.stdout_bytes.substr(33, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << result.stdout_bytes;
}

TEST(RunProcess, OutputBytesArePassedThroughUnchanged) {
  const Output result = run(shell("printf 'a\\377b\\300'"));
  EXPECT_EQ(result.stdout_bytes, "a\xff" "b\xc0");
}

TEST(RunProcess, MissingProgramIsASpawnError) {
  Launch process = program("/nonexistent/vorn");
  try {
    run(process);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "posix_spawn /nonexistent/vorn: No such file or directory");
  }
}

TEST(RunProcess, TimeoutKillsEverythingTheChildStarted) {
  // Both the grandchild in the child's group and one that left for a
  // session of its own hold stdout; only killing the tree ends the run.
  Launch process = shell("setsid sleep 30 & echo $!; sleep 30 & sleep 30");
  process.timeout = std::chrono::milliseconds(300);
  process.on_timeout = Launch::OnTimeout::kReturn;
  const Output result = run(process);
  EXPECT_TRUE(result.timed_out);
  ASSERT_FALSE(result.stdout_bytes.empty());
  EXPECT_TRUE(ends(static_cast<pid_t>(std::stol(result.stdout_bytes))));
  process.on_timeout = Launch::OnTimeout::kThrow;
  EXPECT_EQ(error_of(process), "timed out after 0.3 s");
}

TEST(RunProcess, OutputHeldOpenWithinTheLeakBoundIsWaitedFor) {
  // The child exits at once; what it left behind writes later and closes.
  Launch process = shell("(sleep 0.3; printf late) & printf early; exit 4");
  process.leak_timeout = std::chrono::seconds(5);
  const Output result = run(process);
  EXPECT_EQ(result.stdout_bytes, "earlylate");
  EXPECT_EQ(result.status.code, 4);
}

TEST(RunProcess, OutputHeldOpenPastTheLeakBoundFailsAndKillsItsHolder) {
  // The holder left the child's session and process group.
  const std::string pid_file = ::testing::TempDir() + "/holder-" + std::to_string(::getpid());
  Launch process = shell("setsid sh -c 'echo $$ >" + pid_file + "; exec sleep 30' & sleep 0.1; exit 0");
  process.leak_timeout = std::chrono::milliseconds(400);
  EXPECT_EQ(error_of(process), "exited, but a process it started held its output open for more than 0.4 s and was killed");
  std::ifstream in(pid_file);
  pid_t holder = 0;
  ASSERT_TRUE(in >> holder);
  EXPECT_TRUE(ends(holder));
  std::remove(pid_file.c_str());
}

TEST(RunProcess, ChildHasNoControllingTerminal) {
  const Output result = run(shell("ps -o tty= -p $$; [ \"$(ps -o sid= -p $$)\" -eq $$ ] && echo leader"));
  EXPECT_EQ(result.stdout_bytes, "?\nleader\n");
}

TEST(RunProcess, SinksTakeTheStreamsAndMayEndTheRun) {
  Launch process = shell("printf out; printf err >&2");
  std::string out, err;
  process.stdout_sink = [&](std::string_view bytes) { out += bytes; };
  process.stderr_sink = [&](std::string_view bytes) { err += bytes; };
  const Output result = run(process);
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "err");
  EXPECT_TRUE(result.stdout_bytes.empty());

  Launch flood = shell("exec yes");
  flood.stdout_sink = [](std::string_view) { throw Error("enough"); };
  EXPECT_EQ(error_of(flood), "enough");
}

TEST(SweepStrays, KillsAndReapsWhatARunLeftBehind) {
  EXPECT_TRUE(sweep_strays().empty());
  // A detached process with no output held: the run ends at once and leaves it.
  const Output result = run(shell("setsid sleep 30 >/dev/null 2>&1 </dev/null & echo $!"));
  const pid_t stray = static_cast<pid_t>(std::stol(result.stdout_bytes));
  ASSERT_EQ(::kill(stray, 0), 0);
  const std::vector<Killed> killed = sweep_strays();
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0].pid, stray);
  EXPECT_EQ(killed[0].command_line, "sleep 30");
  EXPECT_NE(::kill(stray, 0), 0) << "killed and reaped";
  EXPECT_FALSE(has_children());
}

TEST(RunProcess, TimeoutCanReturnWhatWasReadAndWorkingDirectoryIsSet) {
  Launch process = shell("pwd; sleep 30");
  process.cwd = "/usr";
  process.timeout = std::chrono::milliseconds(200);
  process.on_timeout = Launch::OnTimeout::kReturn;
  const Output result = run(process);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.stdout_bytes, "/usr\n");
  EXPECT_EQ(result.status.signal, SIGKILL);
}

TEST(ChildEnvironment, EditsApplyInOrderOverTheCurrentEnvironment) {
  setenv("SUBPROCESS_TEST_KEEP", "kept", 1);
  setenv("SUBPROCESS_TEST_GONE", "x", 1);
  const std::vector<std::string> env = child_environment({
      {"SUBPROCESS_TEST_SET", std::nullopt},
      {"SUBPROCESS_TEST_SET", "after-removal"},
      {"SUBPROCESS_TEST_GONE", "y"},
      {"SUBPROCESS_TEST_GONE", std::nullopt},
      {"SUBPROCESS_TEST_NEVER_SET", std::nullopt},
  });
  const auto has = [&](const std::string& entry) { return std::ranges::count(env, entry); };
  const auto named = [&](const std::string& name) {
    return std::ranges::count_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
  };
  EXPECT_EQ(has("SUBPROCESS_TEST_KEEP=kept"), 1);
  EXPECT_EQ(has("SUBPROCESS_TEST_SET=after-removal"), 1);
  EXPECT_EQ(named("SUBPROCESS_TEST_SET"), 1);
  EXPECT_EQ(named("SUBPROCESS_TEST_GONE"), 0);
  EXPECT_EQ(named("SUBPROCESS_TEST_NEVER_SET"), 0);
  unsetenv("SUBPROCESS_TEST_KEEP");
  unsetenv("SUBPROCESS_TEST_GONE");
}

TEST(ChildEnvironment, ReachesTheChild) {
  Launch process = shell("printf '%s|%s' \"$A\" \"${B-unset}\"");
  process.env_edits = {{"A", "one"}, {"B", "two"}, {"B", std::nullopt}};
  EXPECT_EQ(run(process).stdout_bytes, "one|unset");
}

}  // namespace
}  // namespace process

namespace process {
namespace {

// Last: after it, every start in this process fails.
TEST(ZInterrupt, KillsRunningChildrenAndRefusesNewOnes) {
  std::thread interrupter([] {
    ::usleep(200'000);
    interrupt_all();
  });
  try {
    run_to_end(program("/bin/sh", {"-c", "sleep 30"}));
    ADD_FAILURE() << "not interrupted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "interrupted");
  }
  interrupter.join();
  EXPECT_THROW(run_to_end(program("/bin/true")), Error);
}

}  // namespace
}  // namespace process
