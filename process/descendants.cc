// Finding and killing the processes below this one through /proc. Every
// process is listed once per round; a tree that keeps forking is killed
// round after round until a round finds nothing alive.

#include "process/descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "process/fd.h"
#include "process/process.h"

namespace process {
namespace {

// Enough for any tree that does not fork faster than it is killed; the
// bound only keeps a pathological one from holding the suite forever.
constexpr int kMaxRounds = 200;
constexpr std::size_t kCommandLineBytes = 200;

struct Entry {
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  bool zombie = false;
};

/// The whole contents of a small /proc file, up to `limit` bytes; empty when
/// it cannot be read (the process is gone).
std::string read_proc_file(const std::string& path, std::size_t limit) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

/// Every process on the system, by pid, from /proc/PID/stat.
std::map<pid_t, Entry> list_processes() {
  std::map<pid_t, Entry> processes;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return processes;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const std::string stat = read_proc_file("/proc/" + std::string(entry->d_name) + "/stat", 512);
    // "PID (COMM) STATE PPID PGRP SESSION ...": COMM may hold anything, so
    // the fields start after its last parenthesis.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4) continue;
    processes[static_cast<pid_t>(pid)] = Entry{parent, group, session, state == 'Z' || state == 'X'};
  }
  ::closedir(dir);
  return processes;
}

std::string command_line_of(pid_t pid) {
  std::string line = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline", kCommandLineBytes + 1);
  while (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  if (line.size() > kCommandLineBytes) line.replace(kCommandLineBytes, std::string::npos, "...");
  return line;
}

}  // namespace

void adopt_orphans() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    throw Error(std::string("prctl PR_SET_CHILD_SUBREAPER: ") + std::strerror(errno));
  }
}

void make_undumpable() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw Error(std::string("prctl PR_SET_DUMPABLE: ") + std::strerror(errno));
  }
}

bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

std::vector<Killed> kill_tree(const std::set<pid_t>& roots, const std::set<pid_t>& spared) {
  const pid_t self = ::getpid();
  std::vector<Killed> killed;
  std::set<pid_t> seen;
  for (int round = 0; round < kMaxRounds; ++round) {
    const std::map<pid_t, Entry> processes = list_processes();
    std::set<pid_t> tree;
    for (const auto& [pid, entry] : processes) {
      if (pid == self) continue;
      const bool adopted = entry.parent == self && !spared.contains(pid);
      if (roots.contains(pid) || adopted || roots.contains(entry.group) || roots.contains(entry.session)) {
        tree.insert(pid);
      }
    }
    // Everything below: parents are listed before they are needed only by
    // chance, so grow the set until it stops growing.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [pid, entry] : processes) {
        if (pid != self && !tree.contains(pid) && tree.contains(entry.parent)) grew = tree.insert(pid).second;
      }
    }
    bool left = false;
    for (const pid_t pid : tree) {
      const Entry& entry = processes.at(pid);
      const bool ours_to_reap = entry.parent == self && !roots.contains(pid) && !spared.contains(pid);
      if (entry.zombie) {
        if (ours_to_reap) {
          ::waitpid(pid, nullptr, WNOHANG);
          left = true;
        }
        continue;
      }
      left = true;
      if (seen.insert(pid).second && !roots.contains(pid)) killed.push_back({pid, command_line_of(pid)});
      ::kill(pid, SIGKILL);
    }
    if (!left) break;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return killed;
}

}  // namespace process
