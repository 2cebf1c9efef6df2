/*
 * Test helpers: a temporary directory that makes subdirectories, a writer of executable scripts,
 * and run_program, which turns an Invocation into a Launch, runs it to its end or limit and copies
 * the result into a ProgramRun.
 */
#include "process/testing.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace process::testing {

std::filesystem::path TempDir::subdir(std::string_view name) const {
  const std::filesystem::path dir = path() / name;
  std::filesystem::create_directories(dir);
  return dir;
}

void write_script(const std::filesystem::path& path, std::string_view body) {
  // A bare file name has no parent path, so nothing is created for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  write_file(path, body);
  if (::chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path.string() + ": " + std::strerror(errno));
}

ProgramRun run_program(const Invocation& invocation) {
  Launch launch;
  launch.program = invocation.program.string();
  launch.args = invocation.args;
  launch.env_edits = invocation.env;
  launch.inherit_environment = !invocation.clean_env;
  launch.stdin_bytes = invocation.stdin_bytes;
  if (!invocation.cwd.empty()) launch.cwd = invocation.cwd;
  // Whole seconds convert exactly, so the default 240 s becomes 240000 ms.
  launch.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(invocation.limit);
  launch.on_timeout = Launch::OnTimeout::kReturn;
  const Output output = process::run_to_end(launch);
  ProgramRun outcome;
  // A child that did not exit normally has no code, so this gives -1 while signal keeps what ended
  // it.
  outcome.exit_code = output.status.code.value_or(-1);
  outcome.signal = output.status.signal;
  outcome.killed_at_limit = output.timed_out;
  outcome.out = output.stdout_bytes;
  outcome.err = output.stderr_bytes;
  return outcome;
}

}  // namespace process::testing
