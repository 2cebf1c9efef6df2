/*
 * Parses the suite's console report into a Report, one line at a time. Running, outcome and
 * summary lines must match their regexes whole. A failures: or successes: block is cut out of the
 * original text by line offsets, so its bodies keep their inner line feeds. Each block is consumed
 * as a unit, so no line inside a captured body is taken for an outcome line. Also lists the
 * registered case names and leftover sandbox directories.
 */
#include "tests/e2e_support.h"

#include "harness/registry.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>


namespace e2e {
namespace {

// A final line feed adds no empty line: "a\nb\n" gives {"a", "b"}, while "a\n\nb" keeps the empty
// middle line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_section_header(std::string_view line) { return line.starts_with("---- ") && line.ends_with(" stdout ----"); }

// Only called on lines is_section_header accepted, so both fixed parts are present.
std::string header_name(std::string_view line) {
  line.remove_prefix(5);
  line.remove_suffix(std::string_view(" stdout ----").size());
  return std::string(line);
}

}  // namespace

std::vector<std::string_view> case_names() {
  std::vector<std::string_view> names;
  for (const runner::TestCase& test : harness::case_registry()) names.push_back(test.name);
  return names;
}

std::vector<std::string> leftover_sandboxes(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // directory_iterator throws std::filesystem::filesystem_error when `dir` cannot be opened.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("vorn-acceptance-")) names.push_back(std::move(name));
  }
  return names;
}

std::string_view without_trailing_newlines(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

Report parse_report(std::string_view text) {
  // Built once per process; regex_match needs the whole line to match, so text around a pattern
  // stops the match.
  static const std::regex running_line(R"(running (\d+) tests?)");
  static const std::regex outcome_line(R"(test (\S+) \.\.\. (ok|FAILED))");
  static const std::regex summary_line(
      R"(test result: (ok|FAILED)\. (\d+) passed; (\d+) failed; 0 ignored; 0 measured; (\d+) filtered out; finished in \d+\.\d{2}s)");

  Report report;
  const std::vector<std::string_view> lines = split_lines(text);
  // Offset of each line in `text`, to cut section bodies out whole.
  std::vector<std::size_t> offsets;
  // The lines are views into `text`, so a pointer difference gives each line's offset.
  for (const std::string_view line : lines) offsets.push_back(static_cast<std::size_t>(line.data() - text.data()));

  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A std::string copy, because std::smatch cannot match against a temporary string.
    const std::string line(lines[i]);
    std::smatch match;
    if (std::regex_match(line, match, running_line)) {
      report.has_running_line = true;
      report.running = std::stoul(match[1]);
    } else if (std::regex_match(line, match, outcome_line)) {
      // A name seen twice keeps its last word here but appears twice in `order`.
      report.outcome[match[1]] = match[2];
      report.order.push_back(match[1]);
    } else if (std::regex_match(line, match, summary_line)) {
      report.has_summary = true;
      report.summary_word = match[1];
      report.passed = std::stoul(match[2]);
      report.failed = std::stoul(match[3]);
      report.filtered_out = std::stoul(match[4]);
    } else if ((line == "failures:" || line == "successes:") && i + 2 < lines.size() && lines[i + 1].empty() &&
               is_section_header(lines[i + 2])) {
      // "TITLE:", "", then blocks "---- NAME stdout ----" + body + "", then
      // "TITLE:" again with the names indented.
      auto& sections = line == "failures:" ? report.failures : report.successes;
      std::size_t j = i + 2;
      while (j < lines.size() && is_section_header(lines[j])) {
        const std::string name = header_name(lines[j]);
        std::size_t k = j + 1;
        while (k < lines.size() && !is_section_header(lines[k]) && lines[k] != line) ++k;
        const std::size_t begin = j + 1 < lines.size() ? offsets[j + 1] : text.size();
        const std::size_t end = k < lines.size() ? offsets[k] : text.size();
        std::string body(without_trailing_newlines(text.substr(begin, end - begin)));
        // A failed case's reproduction of its tool runs follows its message.
        for (const std::string_view start : {"\n\n---- tool run ", "\n\nsandbox "}) {
          // Only failure bodies are split, at the first marker found; the two line feeds before it
          // are dropped from both parts.
          if (const std::size_t at = body.find(start); at != std::string::npos && line == "failures:") {
            report.runs[name] = body.substr(at + 2);
            body.resize(at);
            break;
          }
        }
        sections[name] = std::move(body);
        j = k;
      }
      if (j < lines.size() && lines[j] == line) {
        // The closing list is indented four spaces; under successes it is passed over and nothing
        // is collected.
        for (++j; j < lines.size() && lines[j].starts_with("    "); ++j) {
          if (line == "failures:") report.failure_list.emplace_back(lines[j].substr(4));
        }
      }
      // The loop's ++i then resumes at the first line after the block.
      i = j - 1;
    }
  }
  return report;
}

std::vector<std::string> failed_names(const Report& report) {
  std::vector<std::string> names;
  for (const auto& [name, word] : report.outcome) {
    if (word == "FAILED") names.push_back(name);
  }
  return names;  // std::map keeps them sorted
}

}  // namespace e2e
