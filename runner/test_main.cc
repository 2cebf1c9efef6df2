// The runner's entry: parses the command line, then lists the selected
// cases or runs them on worker threads, handing each outcome to the
// reporters, and turns a SIGINT, SIGTERM or SIGHUP into an orderly end of
// the run.

#include "runner/test_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "runner/console.h"
#include "runner/options.h"
#include "runner/reporter.h"
#include "runner/run_case.h"
#include "runner/select.h"
#include "runner/slow_watch.h"

namespace runner {
namespace {

constexpr int kFailureStatus = 101;

using Clock = std::chrono::steady_clock;

/// Ends the process as killed by `signal`, after flushing what it printed.
[[noreturn]] void die_of(int signal) {
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

std::string base_name(const std::string& program) { return program.substr(program.rfind('/') + 1); }

std::string program_name(std::span<const std::string> args) {
  return args.empty() || args[0].empty() ? std::string("test") : args[0];
}

unsigned worker_count(const RunnerOptions& options, std::size_t cases) {
  const unsigned wanted = options.test_threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<unsigned>(std::min<std::size_t>(wanted, std::max<std::size_t>(cases, 1)));
}

/// Turns the first SIGINT, SIGTERM or SIGHUP into a request to stop, and a
/// second one into an immediate death by that signal. The signals are
/// blocked in every thread of the process (threads started later inherit
/// the mask) and taken by one thread of this object's own.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> on_first) : on_first_(std::move(on_first)) {
    sigemptyset(&set_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    thread_ = std::thread([this] { watch(); });
  }
  ~SignalWatch() {
    // Wake the watcher with a signal it waits for but that no one sent.
    stopping_ = true;
    ::pthread_kill(thread_.native_handle(), SIGHUP);
    thread_.join();
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  /// The signal that asked the run to stop, or 0.
  int received() const { return received_; }

 private:
  void watch() {
    for (;;) {
      int signal = 0;
      if (::sigwait(&set_, &signal) != 0) continue;
      if (stopping_) return;
      if (received_ != 0) die_of(signal);
      received_ = signal;
      if (on_first_) on_first_();
    }
  }

  std::function<void()> on_first_;
  sigset_t set_;
  sigset_t old_;
  std::atomic<int> received_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct RunState {
  std::vector<const TestCase*> cases;
  bool capture = true;
  bool fail_fast = false;
  bool bench = false;
  Reporter* reporter = nullptr;
  SlowCaseWatch* slow = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<CaseResult> results;  // in the order they finished
};

void work(RunState& state) {
  for (;;) {
    if (state.stop) return;
    const std::size_t i = state.next++;
    if (i >= state.cases.size()) return;
    const TestCase& test = *state.cases[i];
    state.reporter->case_started(test.name);
    state.slow->started(test.name);
    CaseResult result;
    if (state.bench) {
      // As libtest does under --bench: a case that is not a benchmark is
      // reported as ignored.
      result.name = std::string(test.name);
      result.ignored = true;
    } else {
      result = run_case(test, state.capture);
    }
    state.slow->finished(test.name);
    // Interrupted while it waited to begin: it did not run, so nothing
    // counts or reports it.
    if (result.not_run) continue;
    state.reporter->case_finished(result);
    const std::lock_guard<std::mutex> hold(state.mutex);
    if (!result.passed && !result.ignored && state.fail_fast) state.stop = true;
    state.results.push_back(std::move(result));
  }
}

void run_all(RunState& state, unsigned workers) {
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads.emplace_back([&state] { work(state); });
    } catch (const std::system_error&) {
      break;  // fewer workers than asked for still finish the run
    }
  }
  if (threads.empty()) work(state);
}

void shuffle(std::vector<const TestCase*>& cases, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  // Fisher-Yates with our own index draw: std::shuffle's use of the
  // generator differs between standard libraries, and a seed must give the
  // same order everywhere.
  for (std::size_t i = cases.size(); i > 1; --i) {
    const std::size_t j = static_cast<std::size_t>(generator() % i);
    std::swap(cases[i - 1], cases[j]);
  }
}

/// Runs the selected cases, tells `reporter` of each and returns the exit
/// status; after a SIGINT, SIGTERM or SIGHUP it says so on standard error
/// and dies of the signal once the reports are written.
int run(const RunnerOptions& options, Selection selection, const Suite& suite, Reporter& reporter) {
  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (options.shuffle && !seed) seed = std::random_device{}() * 0x100000000ull + std::random_device{}();
  if (seed) shuffle(selection.cases, *seed);

  RunState state;
  state.cases = selection.cases;
  state.capture = !options.nocapture;
  state.fail_fast = options.fail_fast;
  state.bench = options.bench && !options.test;
  state.reporter = &reporter;

  const auto start = Clock::now();
  int signal = 0;
  {
    // First, so that every thread started from here on has the signals
    // blocked and only the watcher takes them.
    const SignalWatch signals([&state, &suite] {
      state.stop = true;
      if (suite.interrupt) suite.interrupt();
    });
    SlowCaseWatch slow(suite.slow_case_hint);
    state.slow = &slow;
    reporter.run_started(selection.cases.size(), seed);
    run_all(state, worker_count(options, selection.cases.size()));
    signal = signals.received();
  }

  int status = 0;
  for (const CaseResult& result : state.results) {
    if (!result.passed && !result.ignored) status = kFailureStatus;
  }
  try {
    reporter.run_finished({state.results, selection.filtered_out, Clock::now() - start, signal});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    status = kFailureStatus;
  }
  if (signal != 0) {
    std::fprintf(stderr, "run interrupted by %s: %zu of %zu tests ran; the others were not started\n",
                 signal_name(signal).c_str(), state.results.size(), selection.cases.size());
    die_of(signal);
  }
  return status;
}

}  // namespace

int test_main(std::span<const std::string> args, std::span<const TestCase> cases, const Suite& suite) {
  const std::string program = program_name(args);
  RunnerOptions options;
  std::unique_ptr<Reporter> reporter;
  try {
    options = parse_options(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), suite);
    if (options.help) {
      std::fputs(usage(program, suite).c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::printf("%s %.*s\n", base_name(program).c_str(), static_cast<int>(suite.version.size()),
                  suite.version.data());
      return 0;
    }
    if (options.list) {
      std::fputs(format_case_list(select_cases(cases, options).cases, options.format).c_str(), stdout);
      return 0;
    }
    if (suite.prepare) suite.prepare();
    reporter = make_reporter(options, suite, base_name(program));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return kFailureStatus;
  }
  return run(options, select_cases(cases, options), suite, *reporter);
}

}  // namespace runner
