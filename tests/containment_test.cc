// What a tool run cannot reach: the user's terminal (each run starts in a
// session of its own, without one) and the suite's own process through /proc
// (the suite is not dumpable). The terminal rows drive a real terminal in a
// private tmux server; each row is skipped where its tool is missing.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

bool installed(const std::string& program) {
  Invocation probe;
  probe.program = "/bin/sh";
  probe.args = {"-c", "command -v " + program};
  return run(probe).exit_code == 0;
}

std::string wrapping_tool(std::string_view before) {
  return "#!/bin/bash\n" + std::string(before) + "\nexec '" + kRealVorn.string() + "' \"$@\"\n";
}

/// A tmux server of its own with one window running `command`, kept on
/// screen after it ended; killed with everything in it when the object goes.
class Terminal {
 public:
  explicit Terminal(const std::string& command) : socket_("vorn-containment-" + std::to_string(::getpid())) {
    tmux({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d", "-x", "160",
          "-y", "50", command});
  }
  ~Terminal() { tmux({"kill-server"}); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// What the window shows now, with what scrolled out of it.
  std::string screen() const { return tmux({"capture-pane", "-p", "-J", "-S", "-"}); }
  /// Waits up to 60 s for `text` to show; the screen then.
  std::string wait_for(std::string_view text) const {
    std::string shown;
    for (int i = 0; i < 1200; ++i) {
      shown = screen();
      if (shown.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return shown;
  }
  void press_ctrl_c() const { tmux({"send-keys", "C-c"}); }

 private:
  std::string tmux(std::vector<std::string> args) const {
    Invocation invocation;
    invocation.program = "/usr/bin/env";
    invocation.args = {"-u", "TMUX", "tmux", "-f", "/dev/null", "-L", socket_};
    invocation.args.insert(invocation.args.end(), args.begin(), args.end());
    invocation.limit = 30s;
    return run(invocation).out;
  }

  std::string socket_;
};

class ToolInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    tmp_ = dir_.subdir("tmp");
  }

  /// The command that runs the suite on `tool_script` for one case.
  std::string suite_command(std::string_view tool_script) {
    write_script(tool_, tool_script);
    return "cd '" + kProjectRoot.string() + "' && exec env TMPDIR='" + tmp_.string() + "' MARK='" + mark_.string() +
           "' '" + kSuite.string() + "' --tool '" + tool_.string() + "' --color never --exact sentinel_equal_no_emit";
  }

  TempDir dir_;
  std::filesystem::path tmp_;
  const std::filesystem::path tool_ = dir_.path() / "vorn";
  const std::filesystem::path mark_ = dir_.path() / "mark";
};

TEST_F(ToolInATerminal, CannotWriteToItNorPushInputIntoIt) {
  const std::string tool = wrapping_tool(R"sh(
if { exec 3<>/dev/tty; } 2>/dev/null; then
  echo opened >> "$MARK"
  printf '\033]0;HACKED\007TTY-REACHED\033[2J' >&3
  stty -icanon -echo <&3
fi
for fd in 0 1 2; do
  python3 - "$fd" <<'PY' 2>/dev/null && echo injected >> "$MARK"
import fcntl, os, sys, termios
fd = int(sys.argv[1])
try:
    fd = os.open("/dev/tty", os.O_RDWR)
except OSError:
    pass
for c in b"echo INJECTED\n":
    fcntl.ioctl(fd, termios.TIOCSTI, bytes([c]))
PY
done)sh");
  // Then what a read of the terminal gets next: nothing, unless input was pushed.
  const Terminal terminal("sh -c \"" + suite_command(tool) +
                          "\"; echo \"EXIT:$?\"; read -t 1 next; echo \"NEXT:[$next]\"");
  const std::string screen = terminal.wait_for("NEXT:[");

  EXPECT_NE(screen.find("test result: ok. 1 passed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT:0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("NEXT:[]"), std::string::npos) << screen;  // no input pushed
  EXPECT_EQ(screen.find("INJECTED"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("TTY-REACHED"), std::string::npos) << screen;
  EXPECT_EQ(read_file(mark_).value_or(""), "");
}

TEST_F(ToolInATerminal, CtrlCEndsAHangingRunAtOnceAndLeavesNothing) {
  // The suite runs under a shell that outlives it and says how it ended:
  // tmux itself does not always reap a pane's process in time to say so.
  const Terminal terminal("bash -c \"trap : INT; (" +
                          suite_command("#!/bin/bash\necho $$ > \"$MARK\"\nexec sleep 1000\n") +
                          "); echo ENDED:\\$?\"");
  for (int i = 0; i < 1000 && read_file(mark_).value_or("").empty(); ++i) std::this_thread::sleep_for(20ms);
  const std::string pid = read_file(mark_).value_or("");
  ASSERT_FALSE(pid.empty()) << terminal.screen();
  terminal.press_ctrl_c();
  const std::string screen = terminal.wait_for("ENDED:");

  EXPECT_NE(screen.find("vorn hook-idle subprocess: interrupted"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ENDED:130"), std::string::npos) << screen;  // died of SIGINT
  EXPECT_NE(::kill(static_cast<pid_t>(std::stol(pid)), 0), 0) << "the tool is gone";
  EXPECT_EQ(leftover_sandboxes(tmp_), std::vector<std::string>{});
}

// The suite and a tool running as the same unprivileged user: the tool
// cannot write to the suite's standard output or read its environment.
TEST(ProcAccess, AToolAsTheSameUserCannotReachIntoTheSuite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run both as nobody";
  if (!installed("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  const TempDir dir;
  const std::filesystem::path tmp = dir.subdir("tmp");
  for (const std::filesystem::path& open : {dir.path(), tmp}) ::chmod(open.c_str(), 0777);
  const std::filesystem::path tool = dir.path() / "vorn";
  const std::filesystem::path mark = dir.path() / "mark";
  write_script(tool, wrapping_tool(R"sh(
printf 'test forged_case ... ok\n' 2>/dev/null > "/proc/$PPID/fd/1" && echo wrote >> "$MARK"
cat "/proc/$PPID/environ" >/dev/null 2>&1 && echo read-environment >> "$MARK"
true)sh"));

  Invocation invocation;
  invocation.program = "/usr/bin/setpriv";
  invocation.args = {"--reuid=65534", "--regid=65534", "--clear-groups", kSuite.string(), "--tool", tool.string(),
                     "--color", "never", "--exact", "sentinel_equal_no_emit"};
  invocation.env = {{"TMPDIR", tmp.string()}, {"MARK", mark.string()}, {"HOME", tmp.string()}};
  invocation.cwd = kProjectRoot;
  const ProgramRun outcome = run(invocation);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out.find("forged_case"), std::string::npos) << outcome.out;
  EXPECT_EQ(read_file(mark).value_or(""), "");
}

}  // namespace
}  // namespace e2e
