#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/reporter.h"
#include "runner/result.h"

namespace runner {

/// Where `xml_escape` puts its text: between tags, or in a quoted attribute.
enum class XmlContext { kText, kAttribute };

/// `text` made safe for an XML 1.0 document in UTF-8: markup characters as
/// entity references (in attributes also quotes, tab, CR and LF, so that
/// attribute-value normalisation cannot change them; CR also in text), and
/// every invalid UTF-8 sequence or character XML 1.0 does not allow (control
/// characters other than tab, LF and CR; U+FFFE; U+FFFF) as U+FFFD.
std::string xml_escape(std::string_view text, XmlContext context);

/// What a JUnit report says about the run as a whole.
struct JunitRun {
  std::string suite_name;  ///< the program's name
  std::string timestamp;   ///< ISO 8601, when the run started
  std::string hostname;
  std::vector<std::pair<std::string, std::string>> properties;
  Seconds elapsed{};
};

/// The JUnit XML report: <testsuites> and one <testsuite>, both with their
/// totals, the run's properties, one <testcase> per result; a failed case
/// gets a <failure> whose message attribute is the first line of its
/// message and whose text is the whole message and its details, and its
/// attached output as <system-out>/<system-err>; every block is bounded,
/// and control characters in it are shown as visible escapes. An ignored
/// case is a <testcase> with <skipped/>, counted in the `skipped` totals.
std::string junit_report(const JunitRun& run, std::span<const CaseResult> results);

/// The JUnit reporter: buffers the run and writes the document of
/// `junit_report` at its end, with the suite's `properties` (may be empty)
/// and, when the run was interrupted, an "interrupted" property naming the
/// signal. To `out` (standard output under --format junit), or to the report
/// file `path`, which is checked (and a placeholder report written) now;
/// throws `std::runtime_error` naming the path when it cannot be written.
using Properties = std::function<std::vector<std::pair<std::string, std::string>>()>;
std::unique_ptr<Reporter> make_junit_reporter(JunitRun run, Properties properties, std::FILE* out);
std::unique_ptr<Reporter> make_junit_reporter(JunitRun run, Properties properties, const std::string& path);

/// The current time as "YYYY-MM-DDTHH:MM:SS" (UTC), and this host's name.
std::string iso_timestamp_now();
std::string host_name();

}  // namespace runner
