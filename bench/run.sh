#!/usr/bin/env bash
# `make bench`: builds the release tree and times, side by side, the cost of
# starting a trivial process, `vorn hook-idle` on each of its paths,
# `vorn version-remind`, and the whole acceptance suite; then prints medians,
# the ratios the project holds itself to, the suite's peak memory, and the
# spool write under each SQLite journal mode. bench/README.md
# explains the method. Not part of `make test`: nothing here asserts a time.
#
# Environment: BENCH_ROUNDS (default 8) hyperfine rounds of BENCH_RUNS
# (default 40) timed runs per command, after BENCH_WARMUP (default 5) warm-up
# runs; BENCH_TRACE_RUNS (default 15) suite runs for the tracepoint
# cross-check; BENCH_JOURNAL=0 skips the journal-mode benchmark;
# BENCH_TOOL=PATH times that `vorn` executable (and runs the suite against
# it) instead of the release build's.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${BENCH_ROUNDS:-8}
runs=${BENCH_RUNS:-40}
warmup=${BENCH_WARMUP:-5}

# --- Release build ----------------------------------------------------------
targets=(vorn vorn-acceptance bench_stdin_exec bench_report)
cmake --preset release >/dev/null
cmake --build --preset release --target "${targets[@]}" >/dev/null
if [ "${BENCH_JOURNAL:-1}" != 0 ]; then
  cmake --build --preset release --target bench_journal_modes >/dev/null
fi
build=$root/build-release
vorn=${BENCH_TOOL:-$build/vorn}
vorn=$(cd "$(dirname "$vorn")" && pwd)/$(basename "$vorn")  # absolute, as the suite makes it
launch=$build/bench_stdin_exec

# --- Staging ------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
printf '%s' '{"session_id":"test-session"}' >"$work/session.json"
printf '%s' '{"session_id":"test-session","stop_hook_active":true}' >"$work/stop.json"
printf '%s' '{}' >"$work/empty.json"
env_args="ZEM_HOME=$home HOME=$home ZUZUZA_PLUGIN_ROOT=$home ZEM_OVERRIDE_PKG_VERSION=1.10.10"

# One row a command: NAME|PREPARE KIND|WEIGHT|COMMAND. WEIGHT is how many of
# the suite's seventeen tool runs take that path (cases/*.cc): "-" for rows
# that are not tool runs. The rows with a weight run through the launcher,
# which puts the given file on the tool's standard input.
rows=(
  "floor: /bin/true|equal|-|/bin/true"
  "control: launcher -> /bin/true|equal|-|$launch $work/session.json $env_args /bin/true"
  "hook-idle, equal version|equal|1|$launch $work/session.json $env_args $vorn hook-idle"
  "hook-idle, first install|first|3|$launch $work/session.json $env_args $vorn hook-idle"
  "hook-idle, mismatch|mismatch|7|$launch $work/session.json $env_args $vorn hook-idle"
  "version-remind 1.10.9|remind|1|$launch /dev/null $env_args $vorn version-remind 1.10.9"
  "hook-idle, echo-commune guard|mismatch|1|$launch $work/session.json $env_args VORN_ECHO_COMMUNE=1 $vorn hook-idle"
  "hook-idle, stop_hook_active|mismatch|1|$launch $work/stop.json $env_args $vorn hook-idle"
  "hook-idle, no perch|no-perch|1|$launch $work/empty.json $env_args $vorn hook-idle"
  "version-remind (no argument)|bare|1|$launch /dev/null $env_args $vorn version-remind"
  "version-remind not-a-version|bare|1|$launch /dev/null $env_args $vorn version-remind not-a-version"
  "suite: vorn-acceptance|equal|-|$build/vorn-acceptance --tool $vorn"
)

field() { local IFS='|'; read -r -a f <<<"$1"; echo "${f[$2]}"; }
prepare() { bash "$root/bench/prepare_home.sh" "$home" "$1"; }
sentinel() { cat "$home/last-seen-version.json" 2>/dev/null || echo "(none)"; }
spool_rows() {
  local db=$home/vornery/test-vorn/spool.db
  if [ -f "$db" ]; then sqlite3 "$db" "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'"; else echo 0; fi
}

# --- Preflight: every row takes the path it is named after -------------------
fail() { echo "bench: $1" >&2; exit 1; }
for row in "${rows[@]}"; do
  name=$(field "$row" 0)
  prepare "$(field "$row" 1)"
  status=0
  # shellcheck disable=SC2046  # the command is split into words, as hyperfine -N does
  $(field "$row" 3) >"$work/out" 2>"$work/err" </dev/null || status=$?
  got="status $status, sentinel $(sentinel), $(spool_rows) spool rows"
  case $name in
    floor*|control*|"suite:"*) want="status 0" ;;
    *"equal version") want='status 0, sentinel {"version":"1.10.10"}, 0 spool rows' ;;
    *"first install") want='status 0, sentinel {"version":"1.10.10"}, 0 spool rows' ;;
    *mismatch) want='status 0, sentinel {"version":"1.10.10"}, 1 spool rows' ;;
    "version-remind 1.10.9") want='status 0, sentinel {"version":"1.10.9"}, 0 spool rows' ;;
    *guard|*stop_hook_active|*"no perch") want='status 0, sentinel {"version":"1.10.9"}, 0 spool rows' ;;
    *"(no argument)") want="nonzero" ;;
    *not-a-version) want='status 1, sentinel (none), 0 spool rows' ;;
  esac
  if [ "$want" = nonzero ]; then
    [ "$status" -ne 0 ] || fail "$name: expected a non-zero exit"
  elif [[ $got != "$want"* ]]; then
    fail "$name: expected $want; got $got; stderr: $(cat "$work/err")"
  fi
done

# --- Timing -------------------------------------------------------------------
echo "vorn benchmarks: $(nproc) cores, $(uname -r), $(hyperfine --version)"
echo "tool: $(file -b "$vorn" | cut -d, -f1-2,4)"
echo "$rounds rounds x ($warmup warm-up + $runs timed runs) per command, hyperfine -N, state reset before every run"
echo -n "timing "
for r in $(seq 1 "$rounds"); do
  args=(-N --style none --ignore-failure --warmup "$warmup" --runs "$runs" --export-json "$work/round-$r.json")
  for row in "${rows[@]}"; do
    args+=(--prepare "bash $root/bench/prepare_home.sh $home $(field "$row" 1)")
    args+=(--command-name "$(field "$row" 0)" "$(field "$row" 3)")
  done
  hyperfine "${args[@]}" >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; exit 1; }
  echo -n "."
done
echo

# --- Peak memory (GNU time %M: the largest resident set of the process and
# of any child it waited for) ----------------------------------------------------
suite_kib=0
for _ in 1 2 3 4 5; do
  /usr/bin/time -f '%M' -o "$work/time" "$build/vorn-acceptance" --tool "$vorn" >/dev/null 2>&1
  kib=$(tail -n 1 "$work/time")
  if [ "$kib" -gt "$suite_kib" ]; then suite_kib=$kib; fi
done
prepare mismatch
/usr/bin/time -f '%M' -o "$work/time" "$launch" "$work/session.json" $env_args "$vorn" hook-idle >/dev/null 2>&1
mismatch_kib=$(tail -n 1 "$work/time")

# --- Report ---------------------------------------------------------------------
report=(--floor "$(field "${rows[0]}" 0)" --control "$(field "${rows[1]}" 0)"
  --common "hook-idle, equal version" --suite "suite: vorn-acceptance"
  --rss "suite: vorn-acceptance=$suite_kib" --rss "hook-idle, mismatch=$mismatch_kib")
for row in "${rows[@]}"; do
  weight=$(field "$row" 2)
  if [ "$weight" != - ]; then report+=(--tool "$(field "$row" 0)=$weight"); fi
done
"$build/bench_report" "${report[@]}" "$work"/round-*.json

# --- Cross-check: the suite's own work, measured inside its own runs ----------
echo
echo "Cross-check (bench/suite_trace.sh): the tool runs timed inside the suite's own runs"
bash "$root/bench/suite_trace.sh" "$build/vorn-acceptance" "$vorn" "${BENCH_TRACE_RUNS:-15}"

# --- A flooding tool: the report and the suite's memory stay bounded -----------
echo
echo "A tool that writes 50 MB to its standard output in every run (the report and the suite's peak memory):"
printf '#!/bin/bash\nhead -c 50000000 /dev/zero | tr "\\0" x\nexec %q "$@"\n' "$vorn" >"$work/flood-vorn"
chmod +x "$work/flood-vorn"
/usr/bin/time -f '%M' -o "$work/time" "$build/vorn-acceptance" --tool "$work/flood-vorn" --color never \
  >"$work/flood.out" 2>"$work/flood.err" || true
flood_bytes=$(cat "$work/flood.out" "$work/flood.err" | wc -c)
printf '  report: %d bytes (goal: under 1 MiB); peak RSS: %d KiB (goal: under 64 MiB)\n' \
  "$flood_bytes" "$(tail -n 1 "$work/time")"
echo "A tool that writes 500 MB to its standard error in one run, then the word its case looks for:"
printf '#!/bin/bash\nif [ "$2" = not-a-version ]; then head -c 500000000 /dev/zero | tr "\\0" " " >&2; echo "not a SemVer" >&2; exit 1; fi\nexec %q "$@"\n' \
  "$vorn" >"$work/flood-stderr-vorn"
chmod +x "$work/flood-stderr-vorn"
/usr/bin/time -f '%M' -o "$work/time" "$build/vorn-acceptance" --tool "$work/flood-stderr-vorn" --color never \
  >"$work/flood.out" 2>"$work/flood.err" || true
printf '  %s; peak RSS: %d KiB (goal: under 64 MiB)\n' "$(grep '^test result' "$work/flood.out")" \
  "$(tail -n 1 "$work/time")"

# --- Journal modes ------------------------------------------------------------------
if [ "${BENCH_JOURNAL:-1}" != 0 ]; then
  echo
  echo "The spool write alone (open, set up, create table if missing, insert one row, close), by journal"
  echo "mode/synchronous; \"shipped\" is the tool's own code (DELETE/EXTRA, one transaction):"
  TMPDIR=$work "$build/bench_journal_modes" --benchmark_repetitions=5 --benchmark_min_time=0.1 \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { sub("/manual_time_median", "", $1); printf "  %-48s %8s %s\n", $1, $2, $3 }'
fi
