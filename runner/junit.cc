// JUnit XML for CI systems that read it. Case names, messages and captured
// output are arbitrary bytes; whatever they hold, the document must parse.

#include "runner/junit.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "runner/display.h"
#include "runner/report_file.h"
#include "runner/utf8.h"

namespace runner {
namespace {

// The message attribute is a summary line; the element text has the rest.
constexpr std::size_t kMessageAttributeLimit = 512;

// The XML 1.0 Char production. Any code point outside it, such as NUL, ESC, a surrogate, U+FFFE or
// U+FFFF, cannot appear in the document even as a character reference.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Three decimals, so 1.5 seconds is written as "1.500".
std::string seconds(Seconds duration) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", duration.count());
  return buffer;
}

// Built by appending: GCC 12 at -O3 takes `"literal" + std::string&&` for an
// overlapping copy and warns (-Wrestrict).
std::string attribute(std::string_view name, std::string_view value) {
  // The leading space lets the results be concatenated directly after an element name or after
  // other attributes.
  std::string text = " ";
  text += name;
  text += "=\"";
  text += xml_escape(value, XmlContext::kAttribute);
  text += '"';
  return text;
}

std::string element(std::string_view indent, std::string_view name, std::string_view text) {
  std::string xml(indent);
  xml += '<';
  xml += name;
  xml += '>';
  // The text is bounded first and then made terminal-safe, so controls arrive at xml_escape
  // already as visible escapes and do not become U+FFFD. The escaping step only handles markup
  // characters and CR.
  xml += xml_escape(terminal_safe(bounded(text)), XmlContext::kText);
  xml += "</";
  xml += name;
  xml += ">\n";
  return xml;
}

std::string totals(std::size_t tests, std::size_t failures, std::size_t skipped, Seconds elapsed) {
  // The same string is used for both testsuites and testsuite, so their totals can never differ.
  // errors is always 0.
  return attribute("tests", std::to_string(tests)) + attribute("failures", std::to_string(failures)) +
         attribute("errors", "0") + attribute("skipped", std::to_string(skipped)) +
         attribute("time", seconds(elapsed));
}

std::string first_line(std::string_view text) {
  // With no newline, find returns npos and substr keeps the whole text. The line is then capped at
  // 512 bytes and made terminal-safe before attribute escaping.
  const std::string_view line = text.substr(0, text.find('\n'));
  return terminal_safe(bounded(line, kMessageAttributeLimit));
}

/// Buffers nothing but the end: the document needs every result, sorted.
class JunitReporter : public Reporter {
 public:
  JunitReporter(JunitRun run, Properties properties, std::function<void(std::string_view)> write)
      : run_(std::move(run)), properties_(std::move(properties)), write_(std::move(write)) {}

  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void case_started(std::string_view) override {}
  void case_finished(const CaseResult&) override {}
  // This is the only event that does anything. It stamps the elapsed time, replaces the properties
  // with the callable's result when a callable was given, adds the interrupting signal's name, and
  // writes the whole document once.
  void run_finished(const RunEnd& end) override {
    run_.elapsed = end.elapsed;
    if (properties_) run_.properties = properties_();
    if (end.interrupted_by != 0) run_.properties.emplace_back("interrupted", signal_name(end.interrupted_by));
    write_(junit_report(run_, end.results));
  }

 private:
  JunitRun run_;
  Properties properties_;
  std::function<void(std::string_view)> write_;
};

}  // namespace

std::string xml_escape(std::string_view text, XmlContext context) {
  const bool in_attribute = context == XmlContext::kAttribute;
  std::string out;
  out.reserve(text.size());
  for_each_unit(text, [&out, in_attribute](const Utf8Unit& unit, std::string_view sequence) {
    // Invalid UTF-8 and any code point that XML forbids both become U+FFFD, so the document always
    // parses.
    if (!unit.valid || !is_xml_char(unit.code_point)) {
      out += kReplacementCharacter;
      return;
    }
    switch (unit.code_point) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A raw CR would be read back as LF, in text as in attributes.
      case '\r': out += "&#13;"; break;
      case '"': out += in_attribute ? "&quot;" : "\""; break;
      case '\'': out += in_attribute ? "&apos;" : "'"; break;
      // A parser normalises a raw newline or tab inside an attribute value to a space. Character
      // references keep them in attributes, while element text keeps them raw.
      case '\n': out += in_attribute ? "&#10;" : "\n"; break;
      case '\t': out += in_attribute ? "&#9;" : "\t"; break;
      default: out += sequence; break;
    }
  });
  return out;
}

std::string junit_report(const JunitRun& run, std::span<const CaseResult> results) {
  std::size_t failures = 0;
  std::size_t skipped = 0;
  for (const CaseResult& result : results) {
    // A case counts as a failure only when it neither passed nor was ignored, so ignored cases
    // count only as skipped.
    failures += result.passed || result.ignored ? 0 : 1;
    skipped += result.ignored ? 1 : 0;
  }
  std::vector<const CaseResult*> sorted;
  // Sorts pointers rather than copies, so results are not duplicated. The span must therefore
  // outlive `sorted`, which it does within this call.
  for (const CaseResult& result : results) sorted.push_back(&result);
  std::ranges::sort(sorted, {}, &CaseResult::name);
  const std::string counts = totals(results.size(), failures, skipped, run.elapsed);

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  xml += attribute("name", run.suite_name) + counts + ">\n  <testsuite";
  xml += attribute("name", run.suite_name) + counts;
  xml += attribute("timestamp", run.timestamp) + attribute("hostname", run.hostname) + ">\n";
  if (!run.properties.empty()) {
    xml += "    <properties>\n";
    for (const auto& [name, value] : run.properties) {
      xml += "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
    }
    xml += "    </properties>\n";
  }
  for (const CaseResult* each : sorted) {
    const CaseResult& result = *each;
    xml += "    <testcase";
    xml += attribute("name", result.name);
    xml += attribute("classname", run.suite_name);
    xml += attribute("time", seconds(result.duration));
    const bool has_output = !result.output.empty() || !result.attached_stdout.empty() || !result.attached_stderr.empty();
    // An ignored case gets only a skipped child; its output and failure text are not written.
    if (result.ignored) {
      xml += ">\n      <skipped/>\n    </testcase>\n";
      continue;
    }
    if (result.passed && result.output.empty()) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n";
    if (!result.passed) {
      xml += "      <failure";
      xml += attribute("message", first_line(result.message));
      xml += attribute("type", "failure");
      xml += '>';
      xml += xml_escape(failure_text(result), XmlContext::kText);
      xml += "</failure>\n";
    }
    if (has_output) {
      // system-out holds only the attached stdout. system-err holds the captured case output
      // followed by the attached stderr; for example, "printed before failing" comes before "tool
      // stderr".
      if (!result.attached_stdout.empty()) xml += element("      ", "system-out", result.attached_stdout);
      std::string err = result.output;
      err += result.attached_stderr;
      if (!err.empty()) xml += element("      ", "system-err", err);
    }
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

std::unique_ptr<Reporter> make_junit_reporter(JunitRun run, Properties properties, std::FILE* out) {
  // The whole document is written and flushed at once when the run finishes.
  return std::make_unique<JunitReporter>(std::move(run), std::move(properties), [out](std::string_view document) {
    std::fwrite(document.data(), 1, document.size(), out);
    std::fflush(out);
  });
}

std::unique_ptr<Reporter> make_junit_reporter(JunitRun run, Properties properties, const std::string& path) {
  // Held by shared_ptr because std::function needs a copyable callable, and the file must stay
  // alive until the reporter writes.
  auto file = std::make_shared<const ReportFile>(path, "JUnit report");
  // An empty report from the start: a run that dies leaves a valid one.
  file->prepare(junit_report(run, {}));
  return std::make_unique<JunitReporter>(std::move(run), std::move(properties),
                                         [file](std::string_view document) { file->write(document); });
}

std::string iso_timestamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  return buffer;
}

std::string host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // One byte is left out of the size given, so a truncated name still ends with the zero from the
  // initializer. Any failure falls back to "localhost".
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return "localhost";
  return buffer;
}

}  // namespace runner
