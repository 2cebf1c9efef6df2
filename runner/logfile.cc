/*
 * Collects one status line per finished case under a mutex, then writes them all to a `ReportFile`
 * once the run finishes. The constructor prepares the file with empty content, so a bad path fails
 * before any case runs.
 */
#include "runner/logfile.h"

#include <cstdio>
#include <mutex>

#include "runner/report_file.h"

namespace runner {
namespace {

class LogfileReporter : public Reporter {
 public:
  explicit LogfileReporter(const std::string& path) : file_(path, "log file") { file_.prepare(""); }

  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void case_started(std::string_view) override {}
  void case_finished(const CaseResult& result) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    // `ignored` is tested first, so an ignored case is listed as ignored whatever `passed` holds.
    lines_ += result.ignored ? "ignored " : result.passed ? "ok " : "failed ";
    lines_ += result.name;
    lines_ += '\n';
  }
  void run_finished(const RunEnd&) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    file_.write(lines_);
  }

 private:
  ReportFile file_;
  std::mutex mutex_;
  std::string lines_;
};

}  // namespace

std::unique_ptr<Reporter> make_logfile_reporter(const std::string& path) {
  // libtest's wording, without a line end.
  std::fputs("warning: `--logfile` is deprecated", stderr);
  return std::make_unique<LogfileReporter>(path);
}

}  // namespace runner
