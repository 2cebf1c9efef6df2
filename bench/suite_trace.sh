#!/usr/bin/env bash
# bench/suite_trace.sh SUITE TOOL RUNS: the suite's own work measured inside
# the suite's own runs, as a cross-check of the weighted medians of run.sh.
#
# Runs SUITE --tool TOOL RUNS times under `perf record` with the scheduler's
# fork, exec and exit tracepoints. In each run, a tool run lasts from the fork
# of the child that executes TOOL to that child's exit, and the suite from its
# own exec to its exit; the difference is what the suite spends on itself
# (fixtures, checks, sandboxes, start-up, reporting, and reaping its
# children). Prints the medians over the runs. Needs perf and permission to
# record tracepoints (root, or a low kernel.perf_event_paranoid); says so and
# exits 0 when it has neither.
set -uo pipefail

suite=$1
tool=$2
runs=${3:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-trace-XXXXXX")
trap 'rm -rf "$work"' EXIT
events=sched:sched_process_fork,sched:sched_process_exec,sched:sched_process_exit

if ! command -v perf >/dev/null ||
  ! perf record -q -e "$events" -o "$work/probe.data" -- true >/dev/null 2>&1; then
  echo "  skipped: perf cannot record scheduler tracepoints here"
  exit 0
fi

for i in $(seq 1 "$runs"); do
  perf record -q -e "$events" -o "$work/trace.data" -- "$suite" --tool "$tool" >/dev/null 2>&1
  # Lines: "PID TIME: EVENT: FIELDS"; the fields name the child of a fork,
  # the file of an exec, the pid of an exit.
  perf script -i "$work/trace.data" -F pid,time,event,trace 2>/dev/null |
    awk -v suite="$suite" -v tool="$tool" '
      {
        pid = $1; t = $2 + 0; ev = $3
        if (ev ~ /sched_process_fork/) {
          for (i = 4; i <= NF; i++) if ($i ~ /^child_pid=/) { split($i, a, "="); forked[a[2]] = t }
        } else if (ev ~ /sched_process_exec/) {
          for (i = 4; i <= NF; i++) if ($i ~ /^filename=/) { file = substr($i, 10) }
          if (file == tool) is_tool[pid] = 1
          if (file == suite) { suite_pid = pid; suite_start = t }
        } else if (ev ~ /sched_process_exit/) {
          for (i = 4; i <= NF; i++) if ($i ~ /^pid=/) { split($i, a, "="); exited[a[2]] = t }
        }
      }
      END {
        n = 0; sum = 0
        for (p in is_tool) if ((p in forked) && (p in exited)) { n++; sum += exited[p] - forked[p] }
        printf "%d %.3f %.3f\n", n, (exited[suite_pid] - suite_start) * 1000, sum * 1000
      }' >>"$work/results"
done

# Medians of the suite's time, the tool runs' sum and their ratio.
sort -n -k2 "$work/results" | awk '{ s[NR] = $2 } END { print s[int((NR + 1) / 2)] }' >"$work/suite"
sort -n -k3 "$work/results" | awk '{ s[NR] = $3 } END { print s[int((NR + 1) / 2)] }' >"$work/tools"
awk '{ print $2 / $3 }' "$work/results" | sort -n | awk '{ r[NR] = $1 } END { printf "%.2f %.2f %.2f\n", r[int((NR + 1) / 2)], r[1], r[NR] }' >"$work/ratio"
read -r count _ <"$work/results"
read -r ratio lo hi <"$work/ratio"
printf '  %-49s %7.2f ms\n' "the suite, exec to exit" "$(cat "$work/suite")"
printf '  %-49s %7.2f ms\n' "its $count tool runs, each fork to exit" "$(cat "$work/tools")"
printf '  %-49s %7.2fx  [%s-%s over %d runs]\n' "suite / its tool runs" "$ratio" "$lo" "$hi" "$runs"
