// The console reports, laid out the way libtest lays out its own so that
// people and tools used to it read these the same way: pretty, terse and
// the JSON event stream.

#include "runner/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "runner/display.h"

namespace runner {
namespace {

constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kReset = "\x1b[0m";
// libtest's terse report ends its line of dots with the progress after one
// less than this many.
constexpr std::size_t kTerseColumns = 88;

std::string count_tests(std::size_t count) { return std::to_string(count) + (count == 1 ? " test" : " tests"); }

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Ends `text` with a line feed unless it is empty or already ends with one.
void append_line(std::string& out, std::string_view text) {
  out += text;
  if (!text.empty() && text.back() != '\n') out += '\n';
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

enum class Outcome { kPassed, kFailed, kIgnored };

Outcome outcome(const CaseResult& result) {
  if (result.ignored) return Outcome::kIgnored;
  return result.passed ? Outcome::kPassed : Outcome::kFailed;
}

std::vector<const CaseResult*> sorted_by_name(std::span<const CaseResult> results, Outcome wanted) {
  std::vector<const CaseResult*> picked;
  for (const CaseResult& result : results) {
    if (outcome(result) == wanted) picked.push_back(&result);
  }
  std::ranges::sort(picked, {}, &CaseResult::name);
  return picked;
}

/// libtest's summary counts: "N passed; N failed; N ignored; 0 measured;
/// N filtered out", in the pretty line or as JSON members.
struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  explicit Counts(std::span<const CaseResult> results) {
    for (const CaseResult& result : results) {
      switch (outcome(result)) {
        case Outcome::kPassed: ++passed; break;
        case Outcome::kFailed: ++failed; break;
        case Outcome::kIgnored: ++ignored; break;
      }
    }
  }
};

/// Where a report goes: whole texts, one writer at a time, each flushed at
/// once, so that lines from worker threads never interleave.
class SharedOutput {
 public:
  explicit SharedOutput(std::FILE* out) : out_(out) {}

  /// Writes what `make` returns; nothing else is written in between, so
  /// `make` may update state the order of the output depends on.
  template <class Make>
  void write_with(Make make) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string text = make();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
  void write(const std::string& text) {
    write_with([&text] { return text; });
  }

 private:
  std::FILE* out_;
  std::mutex mutex_;
};

/// Shared by the pretty and terse reports, which differ only per case.
class ConsoleReporter : public Reporter {
 public:
  ConsoleReporter(const RunnerOptions& options, std::FILE* out, bool color)
      : out_(out), color_(color), terse_(options.format == Format::kTerse),
        report_time_(options.report_time && !terse_), show_output_(options.show_output),
        captured_(!options.nocapture) {}

  void run_started(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override {
    total_ = count;
    std::string line = "\nrunning " + count_tests(count);
    if (shuffle_seed) line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    out_.write(line + "\n");
  }

  void case_started(std::string_view) override {}

  void case_finished(const CaseResult& result) override {
    out_.write_with([&] { return case_line(result); });
  }

  void run_finished(const RunEnd& end) override {
    const std::span<const CaseResult> results = end.results;
    const std::vector<const CaseResult*> successes = sorted_by_name(results, Outcome::kPassed);
    const std::vector<const CaseResult*> failures = sorted_by_name(results, Outcome::kFailed);
    const Counts counts(results);
    std::string out;
    if (show_output_) {
      append_section(out, "successes", successes, [](const CaseResult& result) { return terminal_safe(bounded(result.output)); });
    }
    if (!failures.empty()) {
      append_section(out, "failures", failures, [this](const CaseResult& result) {
        if (!captured_) return std::string();
        std::string body = terminal_safe(bounded(result.output));
        append_line(body, failure_text(result));
        return body;
      });
    }
    out += "\ntest result: ";
    out += failures.empty() ? painted("ok", kGreen) : painted("FAILED", kRed);
    out += ". " + std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) + " failed; " +
           std::to_string(counts.ignored) + " ignored; 0 measured; " + std::to_string(end.filtered_out) +
           " filtered out; finished in " + fixed(end.elapsed.count(), 2) + "s\n\n";
    out_.write(out);
  }

 private:
  /// The report of one finished case; in the terse layout it moves the
  /// column of dots on.
  std::string case_line(const CaseResult& result) {
    std::string text;
    const Outcome what = outcome(result);
    if (terse_) {
      if (what == Outcome::kFailed) {
        // On a line of its own, with the progress first unless the line of
        // dots is empty.
        if (column_ % kTerseColumns != 0) text = progress();
        ++count_;
        text += result.name + " --- " + painted("FAILED", kRed) + "\n";
      } else {
        text = what == Outcome::kPassed ? painted(".", kGreen) : painted("i", kYellow);
        ++count_;
        ++column_;
        if (column_ % kTerseColumns == kTerseColumns - 1) text += progress();
      }
    } else {
      text = "test " + result.name + " ... ";
      switch (what) {
        case Outcome::kPassed: text += painted("ok", kGreen); break;
        case Outcome::kFailed: text += painted("FAILED", kRed); break;
        case Outcome::kIgnored: text += painted("ignored", kYellow); break;
      }
      if (report_time_ && what != Outcome::kIgnored) text += " <" + fixed(result.duration.count(), 3) + "s>";
      text += '\n';
    }
    return text;
  }

  template <class Body>
  static void append_section(std::string& out, std::string_view title, const std::vector<const CaseResult*>& cases,
                             Body body) {
    out += '\n';
    out += title;
    out += ":\n";
    std::string sections;
    for (const CaseResult* result : cases) {
      const std::string text = body(*result);
      if (text.empty()) continue;
      sections += "---- " + result->name + " stdout ----\n";
      sections += text;
      sections += '\n';
    }
    if (!sections.empty()) {
      out += '\n';
      out += sections;
    }
    out += '\n';
    out += title;
    out += ":\n";
    for (const CaseResult* result : cases) out += "    " + result->name + "\n";
  }

  // " COUNT/TOTAL" and a line feed: the end of a line of dots.
  std::string progress() {
    column_ = 0;
    return " " + std::to_string(count_) + "/" + std::to_string(total_) + "\n";
  }

  std::string painted(std::string_view word, std::string_view color) const {
    if (!color_) return std::string(word);
    return std::string(color) + std::string(word) + std::string(kReset);
  }

  SharedOutput out_;
  bool color_;
  bool terse_;
  bool report_time_;
  bool show_output_;
  bool captured_;
  std::size_t total_ = 0;
  std::size_t count_ = 0;   // cases reported so far
  std::size_t column_ = 0;  // dots on the current line
};


/// libtest's JSON event stream: one object per line.
class JsonReporter : public Reporter {
 public:
  JsonReporter(const RunnerOptions& options, std::FILE* out)
      : out_(out), report_time_(options.report_time), show_output_(options.show_output),
        captured_(!options.nocapture) {}

  void run_started(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override {
    std::string line = R"({ "type": "suite", "event": "started", "test_count": )" + std::to_string(count);
    if (shuffle_seed) line += R"(, "shuffle_seed": )" + std::to_string(*shuffle_seed);
    write(line + " }\n");
  }

  void case_started(std::string_view name) override {
    write(R"({ "type": "test", "event": "started", "name": )" + json_string(name) + " }\n");
  }

  void case_finished(const CaseResult& result) override {
    const Outcome what = outcome(result);
    std::string line = R"({ "type": "test", "name": )" + json_string(result.name) + R"(, "event": )" +
                       (what == Outcome::kPassed   ? R"("ok")"
                        : what == Outcome::kFailed ? R"("failed")"
                                                   : R"("ignored")");
    if (what == Outcome::kIgnored) {
      write(line + " }\n");
      return;
    }
    if (report_time_) line += R"(, "exec_time": )" + fixed(result.duration.count(), 9);
    // In the visible form the console and JUnit show: a reader that prints
    // a value (`jq -r .stdout`) must not have the terminal act on it.
    std::string stdout_text;
    if (captured_ && (!result.passed || show_output_)) stdout_text = terminal_safe(bounded(result.output));
    if (!result.passed && captured_) append_line(stdout_text, failure_text(result));
    if (!stdout_text.empty()) line += R"(, "stdout": )" + json_string(stdout_text);
    write(line + " }\n");
  }

  void run_finished(const RunEnd& end) override {
    const Counts counts(end.results);
    write(std::string(R"({ "type": "suite", "event": )") + (counts.failed == 0 ? R"("ok")" : R"("failed")") +
          R"(, "passed": )" + std::to_string(counts.passed) + R"(, "failed": )" + std::to_string(counts.failed) +
          R"(, "ignored": )" + std::to_string(counts.ignored) + R"(, "measured": 0, "filtered_out": )" +
          std::to_string(end.filtered_out) + R"(, "exec_time": )" + fixed(end.elapsed.count(), 9) + " }\n");
  }

 private:
  void write(const std::string& text) { out_.write(text); }

  SharedOutput out_;
  bool report_time_;
  bool show_output_;
  bool captured_;
};

}  // namespace

bool color_enabled(const RunnerOptions& options) {
  switch (options.color) {
    case ColorChoice::kAlways:
      return true;
    case ColorChoice::kNever:
      return false;
    case ColorChoice::kAuto:
      break;
  }
  if (options.nocapture || isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return std::getenv("NO_COLOR") == nullptr;
}

std::string format_case_list(std::span<const TestCase* const> cases, Format format) {
  std::string out;
  if (format == Format::kJson) out += R"({ "type": "suite", "event": "discovery" })" "\n";
  for (const TestCase* test : cases) {
    if (format == Format::kJson) {
      out += R"({ "type": "test", "event": "discovered", "name": )" + json_string(test->name) +
             R"(, "ignore": false, "ignore_message": "" })" "\n";
    } else {
      out += std::string(test->name) + ": test\n";
    }
  }
  if (format == Format::kJson) {
    const std::string count = std::to_string(cases.size());
    out += R"({ "type": "suite", "event": "completed", "tests": )" + count + R"(, "benchmarks": 0, "total": )" +
           count + R"(, "ignored": 0 })" "\n";
  }
  if (format == Format::kPretty) {
    if (!cases.empty()) out += '\n';
    out += count_tests(cases.size()) + ", 0 benchmarks\n";
  }
  return out;
}

std::unique_ptr<Reporter> make_console_reporter(const RunnerOptions& options, std::FILE* out, bool color) {
  if (options.format == Format::kJson) return std::make_unique<JsonReporter>(options, out);
  return std::make_unique<ConsoleReporter>(options, out, color);
}

}  // namespace runner
