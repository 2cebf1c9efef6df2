#pragma once

// The case runner: a libtest-compatible test platform. It knows nothing of
// what its cases check; a suite hands it its cases and the command line, and
// may add options of its own.

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {

/// One named case. The function passes by returning and fails by throwing
/// (a `std::exception` carries its `what()` as the failure message).
struct TestCase {
  std::string_view name;
  void (*run)();
};

/// A command line the runner or a suite option rejects. Its text is printed
/// as "error: TEXT" and the process exits 101, as libtest does.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Thrown by a case that was never really started: it was still waiting
/// for what it needs to begin (a lock) when the run was interrupted. Such a
/// case is neither counted nor reported: no result line, no summary count,
/// no JUnit element (under --format json its "started" event stays
/// unanswered).
class NotRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An option the suite adds to the runner's command line. The runner parses
/// it like its own (`--name VALUE`, `--name=VALUE`, given at most once) and
/// hands the value over; what it means is the suite's business.
struct SuiteOption {
  std::string_view name;        ///< "--tool"
  std::string_view value_name;  ///< "PATH"; empty for a flag, which gets "" as its value
  std::string_view help;        ///< one line for --help
  /// Takes the value; throws `UsageError` to reject it.
  std::function<void(std::string_view value)> apply;
};

/// What a suite adds to the runner. Every member may be left empty.
struct Suite {
  /// Printed by --version as "PROGRAM VERSION"; without it there is no
  /// --version option.
  std::string_view version;
  std::vector<SuiteOption> options;
  /// Extra paragraphs for --help, after the options.
  std::string_view help_epilogue;
  /// Runs once the command line is parsed, before any case is listed or
  /// run; throws `UsageError` to end the run as a malformed command line.
  std::function<void()> prepare;
  /// Named values for the JUnit report's <properties>.
  std::function<std::vector<std::pair<std::string, std::string>>()> properties;
  /// Called from the runner's signal thread on SIGINT, SIGTERM or SIGHUP:
  /// make whatever the running cases wait for end now (kill child
  /// processes). The runner starts no further case, lets the running ones
  /// finish their clean-up, writes its reports (the JUnit one with an
  /// "interrupted" property), says on standard error that the run was
  /// interrupted and how many cases ran, and dies of the signal.
  std::function<void()> interrupt;
  /// Added, after a space, to libtest's notice about a case that has been
  /// running for over 60 seconds (how to bound it, say); empty for none.
  std::string_view slow_case_hint;
};

/// Runs the cases `args` select (args[0] is the program name), prints the
/// report and returns the process exit status: 0 when every selected case
/// passed (or nothing was to run), 101 when one failed or the command line
/// is malformed.
int test_main(std::span<const std::string> args, std::span<const TestCase> cases, const Suite& suite = {});

}  // namespace runner
