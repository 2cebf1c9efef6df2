#pragma once

// The processes below this one. A tool run may start processes that leave
// its process group and session, or whose parent exits; with this process a
// child subreaper, every one of them stays a descendant, found through
// /proc and killed with the run that started it.

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace process {

/// Makes this process the reaper of every orphan below it
/// (`prctl(PR_SET_CHILD_SUBREAPER)`), so that nothing a child starts can
/// leave its reach. Throws `Error` naming the call.
void adopt_orphans();

/// Makes this process non-dumpable (`prctl(PR_SET_DUMPABLE, 0)`): a program
/// running as the same unprivileged user can neither read its memory and
/// environment nor open its descriptors through /proc. Throws `Error`.
void make_undumpable();

/// One process killed by `kill_tree`.
struct Killed {
  pid_t pid;
  /// Its command line, arguments separated by spaces, cut to a bound.
  std::string command_line;
};

/// Kills, with SIGKILL, `roots`, every process in a session or process
/// group that one of them leads, every process below them, and every
/// child of this process not in `spared` (orphans adopted from a tool run)
/// with everything below it; repeats until none is left alive, reaping the
/// adopted ones (never a root or a spared process: their owner reaps them).
/// Returns what it killed. Gives up, returning what it could, after a bound
/// on rounds, so that it always ends.
std::vector<Killed> kill_tree(const std::set<pid_t>& roots, const std::set<pid_t>& spared);

/// False when this process has no child at all, running or not yet reaped:
/// one system call, the cheap test before a sweep.
bool has_children();

}  // namespace process
