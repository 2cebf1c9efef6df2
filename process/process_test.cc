#include "process/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace process {
namespace {

Launch shell(std::string script) { return Launch{"/bin/sh", {"-c", std::move(script)}, {}, {}, {}}; }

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
  Launch process{"/nonexistent/vorn", {}, {}, {}, {}};
  try {
    run(process);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "posix_spawn /nonexistent/vorn: No such file or directory");
  }
}

TEST(RunProcess, TimeoutKillsTheWholeProcessGroup) {
  // The grandchild holds stdout open; only killing the group ends the run.
  Launch process = shell("sleep 30 & sleep 30");
  process.timeout = std::chrono::milliseconds(200);
  try {
    run(process);
    FAIL() << "no timeout";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "timed out after 0.2 s");
  }
}

TEST(RunProcess, OutputHeldOpenAfterExitIsGivenUpAndItsHolderKilled) {
  // The child exits at once; the sleep it leaves behind holds both outputs.
  const Output result = run(shell("sleep 30 & echo $!; printf err >&2; exit 4"));
  EXPECT_TRUE(result.output_held_open);
  EXPECT_EQ(result.status.code, 4);
  EXPECT_EQ(result.stderr_bytes, "err");
  const pid_t holder = static_cast<pid_t>(std::stol(result.stdout_bytes));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(holder, 0) != 0;
    if (!gone) ::usleep(20'000);
  }
  EXPECT_TRUE(gone);
  // A child whose descendants close their output is not held open.
  EXPECT_FALSE(run(shell("sleep 1 >/dev/null 2>&1 & exit 0")).output_held_open);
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
    run(Launch{"/bin/sh", {"-c", "sleep 30"}, {}, {}, {}});
    ADD_FAILURE() << "not interrupted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "interrupted");
  }
  interrupter.join();
  EXPECT_THROW(run(Launch{"/bin/true", {}, {}, {}, {}}), Error);
}

}  // namespace
}  // namespace process
