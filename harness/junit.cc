// JUnit XML for CI systems that read it. Case names, messages and captured
// output are arbitrary bytes; whatever they hold, the document must parse.

#include "harness/junit.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace harness {
namespace {

constexpr std::string_view kSuiteName = "vorn-acceptance";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  char32_t code_point;  // meaningful only when `valid`
  std::size_t length;   // bytes consumed; for an invalid sequence, its maximal valid prefix (at least 1)
  bool valid;
};

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// One UTF-8 sequence at the front of `bytes` (not empty), with the bounds of
// the Unicode well-formedness table so that overlong forms and surrogates are
// invalid, and an invalid sequence replaced as a whole maximal subpart.
Decoded decode_one(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {0, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {0, i, false};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool fits = i == 1 ? in(byte, second_low, second_high) : in(byte, 0x80, 0xBF);
    if (!fits) return {0, i, false};
    value = (value << 6) | (byte & 0x3Fu);
  }
  return {value, length, true};
}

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string xml_escape(std::string_view text, XmlContext context) {
  const bool in_attribute = context == XmlContext::kAttribute;
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded decoded = decode_one(text);
    const std::string_view sequence = text.substr(0, decoded.length);
    text.remove_prefix(decoded.length);
    if (!decoded.valid || !is_xml_char(decoded.code_point)) {
      out += kReplacement;
      continue;
    }
    switch (decoded.code_point) {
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

std::string junit_report(std::span<const CaseResult> results, Seconds elapsed) {
  std::size_t failures = 0;
  for (const CaseResult& result : results) failures += result.passed ? 0 : 1;

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite";
  xml += attribute("name", kSuiteName);
  xml += attribute("tests", std::to_string(results.size()));
  xml += attribute("failures", std::to_string(failures));
  xml += attribute("errors", "0");
  xml += attribute("skipped", "0");
  xml += attribute("time", seconds(elapsed));
  xml += ">\n";
  for (const CaseResult& result : results) {
    xml += "    <testcase";
    xml += attribute("name", result.name);
    xml += attribute("classname", kSuiteName);
    xml += attribute("time", seconds(result.duration));
    if (result.passed && result.output.empty()) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n";
    if (!result.passed) {
      xml += "      <failure";
      xml += attribute("message", result.message);
      xml += attribute("type", "CaseFailure");
      xml += '>';
      xml += xml_escape(result.message, XmlContext::kText);
      xml += "</failure>\n";
    }
    if (!result.output.empty()) {
      xml += "      <system-err>";
      xml += xml_escape(result.output, XmlContext::kText);
      xml += "</system-err>\n";
    }
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

std::optional<std::string> write_junit_file(const std::string& path, std::string_view document) {
  const auto failed = [&path] {
    return "cannot write JUnit report '" + path + "': " + std::strerror(errno);
  };
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return failed();
  if (std::fwrite(document.data(), 1, document.size(), file.get()) != document.size() ||
      std::fflush(file.get()) != 0) {
    return failed();
  }
  // Closing is where a full disk may show itself, so its result counts.
  if (std::fclose(file.release()) != 0) return failed();
  return std::nullopt;
}

}  // namespace harness
