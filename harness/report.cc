// The console report, laid out the way libtest lays out its own so that
// people and tools used to it read this one the same way.

#include "harness/report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace harness {
namespace {

// ANSI select-graphic-rendition codes: green, red, then back to the default.
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

// Adds 's' for any count but one: "1 test", "0 tests", "16 tests".
std::string plural(std::size_t count, std::string_view noun) {
  std::string text = std::to_string(count);
  text += ' ';
  text += noun;
  if (count != 1) text += 's';
  return text;
}

// Rounds with printf's %f: 0.0314 at 3 decimals gives "0.031".
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// With colour off the word comes back bare, so no escape codes reach pipes or files.
std::string painted(std::string_view word, std::string_view color, bool enabled) {
  if (!enabled) return std::string(word);
  std::string text(color);
  text += word;
  text += kReset;
  return text;
}

// Ends `text` with a line feed unless it is empty or already ends with one.
void append_line(std::string& out, std::string_view text) {
  out += text;
  if (!text.empty() && text.back() != '\n') out += '\n';
}

// "successes:" / "failures:" in the shape libtest uses: each case's output
// under a "---- NAME stdout ----" header, then the names once more.
template <class Body>
void append_section(std::string& out, std::string_view title, std::span<const CaseResult* const> cases, Body body) {
  // Each section opens with a blank line, the title and another blank line, and ends by listing
  // the names again under the same title.
  out += '\n';
  out += title;
  out += ":\n\n";
  for (const CaseResult* result : cases) {
    out += "---- ";
    out += result->name;
    out += " stdout ----\n";
    body(out, *result);
    out += '\n';
  }
  out += title;
  out += ":\n";
  for (const CaseResult* result : cases) {
    out += "    ";
    out += result->name;
    out += '\n';
  }
}

}  // namespace

// An explicit choice wins outright; only kAuto looks at the terminal and the environment.
bool color_enabled(ColorChoice choice) {
  switch (choice) {
    case ColorChoice::kAlways:
      return true;
    case ColorChoice::kNever:
      return false;
    case ColorChoice::kAuto:
      break;
  }
  if (isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // NO_COLOR turns colour off when set to anything, the empty string included, since only its
  // absence allows colour.
  return std::getenv("NO_COLOR") == nullptr;
}

std::string format_case_list(std::span<const Case* const> cases) {
  std::string out;
  for (const Case* c : cases) {
    out += c->name;
    out += ": test\n";
  }
  out += '\n';
  out += plural(cases.size(), "test");
  // The benchmark count is always zero: only tests are listed.
  out += ", 0 benchmarks\n";
  return out;
}

void ConsoleReporter::run_started(std::size_t count) { write("\nrunning " + plural(count, "test") + "\n"); }

void ConsoleReporter::case_finished(const CaseResult& result) {
  std::string line = "test ";
  line += result.name;
  line += " ... ";
  // The whole line is built first and written in one call, so it cannot mix with a line from
  // another worker.
  line += result.passed ? painted("ok", kGreen, color_) : painted("FAILED", kRed, color_);
  line += " <";
  line += fixed(result.duration.count(), 3);
  line += "s>\n";
  write(line);
}

void ConsoleReporter::run_finished(std::span<const CaseResult> results, std::size_t filtered_out, Seconds elapsed,
                                   bool show_output) {
  // Failures are always listed; passing cases only with show_output, and only when they printed
  // something.
  std::vector<const CaseResult*> successes;
  std::vector<const CaseResult*> failures;
  for (const CaseResult& result : results) {
    if (!result.passed) {
      failures.push_back(&result);
    } else if (show_output && !result.output.empty()) {
      successes.push_back(&result);
    }
  }
  // Counts every passing case, listed or not: 16 results with 2 failures report 14 passed.
  const std::size_t passed = results.size() - failures.size();

  std::string out;
  if (!successes.empty()) {
    append_section(out, "successes", successes,
                   [](std::string& text, const CaseResult& result) { append_line(text, result.output); });
  }
  if (!failures.empty()) {
    append_section(out, "failures", failures, [](std::string& text, const CaseResult& result) {
      // Output comes before the failure message, and each ends in a line feed.
      append_line(text, result.output);
      append_line(text, result.message);
    });
  }
  out += "\ntest result: ";
  out += failures.empty() ? painted("ok", kGreen, color_) : painted("FAILED", kRed, color_);
  out += ". " + std::to_string(passed) + " passed; " + std::to_string(failures.size()) + " failed; " +
         std::to_string(filtered_out) + " filtered out; finished in " + fixed(elapsed.count(), 2) + "s\n\n";
  write(out);
}

void ConsoleReporter::write(std::string_view text) {
  // The mutex covers both fwrite and fflush, so each text reaches the stream whole and at once.
  const std::lock_guard<std::mutex> hold(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace harness
