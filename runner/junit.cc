// JUnit XML for CI systems that read it. Case names, messages and captured
// output are arbitrary bytes; whatever they hold, the document must parse.

#include "runner/junit.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "runner/console.h"
#include "runner/display.h"
#include "runner/utf8.h"

namespace runner {
namespace {

// The message attribute is a summary line; the element text has the rest.
constexpr std::size_t kMessageAttributeLimit = 512;

bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string seconds(Seconds duration) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", duration.count());
  return buffer;
}

// Built by appending: GCC 12 at -O3 takes `"literal" + std::string&&` for an
// overlapping copy and warns (-Wrestrict).
std::string attribute(std::string_view name, std::string_view value) {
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
  xml += xml_escape(terminal_safe(bounded(text)), XmlContext::kText);
  xml += "</";
  xml += name;
  xml += ">\n";
  return xml;
}

std::string totals(std::size_t tests, std::size_t failures, Seconds elapsed) {
  return attribute("tests", std::to_string(tests)) + attribute("failures", std::to_string(failures)) +
         attribute("errors", "0") + attribute("skipped", "0") + attribute("time", seconds(elapsed));
}

std::string first_line(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  return terminal_safe(bounded(line, kMessageAttributeLimit));
}

[[noreturn]] void throw_errno(const std::filesystem::path& path, std::string_view call) {
  throw std::runtime_error("cannot write JUnit report '" + path.string() + "': " + std::string(call) + ": " +
                           std::strerror(errno));
}

void write_whole(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(path, "write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string xml_escape(std::string_view text, XmlContext context) {
  const bool in_attribute = context == XmlContext::kAttribute;
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Unit unit = decode_utf8(text);
    const std::string_view sequence = text.substr(0, unit.length);
    text.remove_prefix(unit.length);
    if (!unit.valid || !is_xml_char(unit.code_point)) {
      out += kReplacementCharacter;
      continue;
    }
    switch (unit.code_point) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A raw CR would be read back as LF, in text as in attributes.
      case '\r': out += "&#13;"; break;
      case '"': out += in_attribute ? "&quot;" : "\""; break;
      case '\'': out += in_attribute ? "&apos;" : "'"; break;
      case '\n': out += in_attribute ? "&#10;" : "\n"; break;
      case '\t': out += in_attribute ? "&#9;" : "\t"; break;
      default: out += sequence; break;
    }
  }
  return out;
}

std::string junit_report(const JunitRun& run, std::span<const CaseResult> results) {
  std::size_t failures = 0;
  for (const CaseResult& result : results) failures += result.passed || result.ignored ? 0 : 1;
  std::vector<const CaseResult*> sorted;
  for (const CaseResult& result : results) sorted.push_back(&result);
  std::ranges::sort(sorted, {}, &CaseResult::name);
  const std::string counts = totals(results.size(), failures, run.elapsed);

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
      xml += xml_escape(failure_text(result, true), XmlContext::kText);
      xml += "</failure>\n";
    }
    if (has_output) {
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

JunitFile::JunitFile(std::filesystem::path path, const JunitRun& run) : path_(std::move(path)) {
  const std::filesystem::path parent = path_.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      throw std::runtime_error("cannot write JUnit report '" + path_.string() +
                               "': create_directories: " + error.message());
    }
  }
  write(junit_report(run, {}));
}

void JunitFile::write(std::string_view document) const {
  std::string temporary = path_.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw_errno(path_, "mkstemp");
  try {
    write_whole(fd, document, path_);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // Closing is where a full disk may show itself, so its result counts.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    errno = err;
    throw_errno(path_, "close");
  }
  // mkstemp makes the file private; a report is for everyone who reads the
  // directory.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary.c_str(), 0666 & ~mask);
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    errno = err;
    throw_errno(path_, "rename");
  }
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
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return "localhost";
  return buffer;
}

}  // namespace runner
