#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/report.h"

namespace harness {

/// Where `xml_escape` puts its text: between tags, or in a quoted attribute.
enum class XmlContext { kText, kAttribute };

/// `text` made safe for an XML 1.0 document in UTF-8: markup characters as
/// entity references (in attributes also quotes, tab, CR and LF, so that
/// attribute-value normalisation cannot change them; CR also in text), and
/// every invalid UTF-8 sequence or character XML 1.0 does not allow (control
/// characters other than tab, LF and CR; U+FFFE; U+FFFF) as U+FFFD.
std::string xml_escape(std::string_view text, XmlContext context);

/// The JUnit XML report of one run: a single "vorn-acceptance" test suite
/// with one test case per result, a <failure> for each failed case and its
/// captured output as <system-err>.
std::string junit_report(std::span<const CaseResult> results, Seconds elapsed);

/// Writes `document` to `path`, replacing the file. Returns nothing on
/// success, or an error text naming the path and the system error.
std::optional<std::string> write_junit_file(const std::string& path, std::string_view document);

}  // namespace harness
