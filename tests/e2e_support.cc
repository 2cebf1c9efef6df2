#include "tests/e2e_support.h"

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

extern char** environ;

namespace e2e {
namespace {

[[noreturn]] void fail_sys(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<std::string> child_environment(const std::vector<EnvEdit>& edits) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const EnvEdit& edit : edits) {
    const std::string prefix = edit.name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (edit.value) entries.push_back(prefix + *edit.value);
  }
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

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

std::string header_name(std::string_view line) {
  line.remove_prefix(5);
  line.remove_suffix(std::string_view(" stdout ----").size());
  return std::string(line);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail_sys("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::subdir(std::string_view name) const {
  std::filesystem::path dir = path_ / name;
  std::filesystem::create_directories(dir);
  return dir;
}

Outcome run(const Invocation& invocation) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    fail_sys("pipe2");
  }
  std::vector<std::string> argv_texts{invocation.program.string()};
  argv_texts.insert(argv_texts.end(), invocation.args.begin(), invocation.args.end());
  std::vector<std::string> env_texts = child_environment(invocation.env);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);
  const std::string cwd = invocation.cwd.string();

  const pid_t pid = ::fork();
  if (pid < 0) fail_sys("fork");
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so that the kill below cannot miss the group
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  Outcome outcome;
  std::string_view to_write = invocation.stdin_bytes;
  ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
  if (to_write.empty()) {
    ::close(in_pipe[1]);
    fds[2].fd = -1;
  }
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  const auto deadline = std::chrono::steady_clock::now() + invocation.limit;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.killed_at_limit = true;
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      fail_sys("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(fds[2].fd, to_write.data(), to_write.size());
      if (put > 0) to_write.remove_prefix(static_cast<std::size_t>(put));
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || to_write.empty()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  if (outcome.killed_at_limit) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail_sys("waitpid");
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> leftover_sandboxes(const std::filesystem::path& dir) {
  std::vector<std::string> names;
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
  static const std::regex running_line(R"(running (\d+) tests?)");
  static const std::regex outcome_line(R"(test (\S+) \.\.\. (ok|FAILED) <\d+\.\d{3}s>)");
  static const std::regex summary_line(
      R"(test result: (ok|FAILED)\. (\d+) passed; (\d+) failed; (\d+) filtered out; finished in \d+\.\d{2}s)");

  Report report;
  const std::vector<std::string_view> lines = split_lines(text);
  // Offset of each line in `text`, to cut section bodies out whole.
  std::vector<std::size_t> offsets;
  for (const std::string_view line : lines) offsets.push_back(static_cast<std::size_t>(line.data() - text.data()));

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line(lines[i]);
    std::smatch match;
    if (std::regex_match(line, match, running_line)) {
      report.has_running_line = true;
      report.running = std::stoul(match[1]);
    } else if (std::regex_match(line, match, outcome_line)) {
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
        sections[name] = std::string(without_trailing_newlines(text.substr(begin, end - begin)));
        j = k;
      }
      if (j < lines.size() && lines[j] == line) {
        for (++j; j < lines.size() && lines[j].starts_with("    "); ++j) {
          if (line == "failures:") report.failure_list.emplace_back(lines[j].substr(4));
        }
      }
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
