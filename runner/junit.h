#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
/// and control characters in it are shown as visible escapes.
std::string junit_report(const JunitRun& run, std::span<const CaseResult> results);

/// The JUnit file of one run. Opening creates the missing directories and
/// writes an empty report there, so that a path that cannot be written is
/// found before any case runs.
class JunitFile {
 public:
  /// Throws `std::runtime_error` naming the path, the call and the system
  /// error.
  JunitFile(std::filesystem::path path, const JunitRun& run);

  /// Replaces the file with `document`, through a temporary file and a
  /// rename, so that a reader never sees half a report. Throws as above.
  void write(std::string_view document) const;

 private:
  std::filesystem::path path_;
};

/// The current time as "YYYY-MM-DDTHH:MM:SS" (UTC), and this host's name.
std::string iso_timestamp_now();
std::string host_name();

}  // namespace runner
