#!/usr/bin/env bash
# bench/link_variants.sh: how the way `vorn` is linked changes the cost of its
# common path. Links the release build's objects several ways and times
# `vorn hook-idle` on the equal-version path with each, next to the floor
# (/bin/true), in interleaved hyperfine rounds, as bench/run.sh does:
#
#   dynamic          libstdc++, libgcc_s, libsqlite3, libm, libc all shared;
#                    PIE, full RELRO
#   mixed-nopie      libstdc++, libgcc and SQLite in the executable, glibc
#                    shared, not position-independent, lazy binding
#   mixed-pie        the same as a PIE with full RELRO (-z relro -z now)
#   mixed-pie-relr   the same with its relative relocations packed
#                    (-z pack-relative-relocs, DT_RELR)
#   shipped          build-release/vorn as the build links it
#   static           everything in the executable, glibc included
#
# Each variant's relative relocations are counted too (readelf). Environment:
# BENCH_ROUNDS (default 8), BENCH_RUNS (default 40), BENCH_WARMUP (default 5),
# as for run.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${BENCH_ROUNDS:-8}
runs=${BENCH_RUNS:-40}
warmup=${BENCH_WARMUP:-5}

cmake --preset release >/dev/null
cmake --build --preset release --target vorn bench_stdin_exec bench_report >/dev/null
build=$root/build-release
launch=$build/bench_stdin_exec
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:FILEPATH=//p' "$build/CMakeCache.txt")
archive=$(sed -n 's/^PROJECT_SQLITE3_ARCHIVE:FILEPATH=//p' "$build/CMakeCache.txt")
objects=("$build/vorn-tool/CMakeFiles/vorn.dir/main.cc.o" "$build/vorn-tool/libvorn_core.a")

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-links-XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
printf '%s' '{"session_id":"test-session"}' >"$work/session.json"
env_args="ZEM_HOME=$home HOME=$home ZUZUZA_PLUGIN_ROOT=$home ZEM_OVERRIDE_PKG_VERSION=1.10.10"

variants=(dynamic mixed-nopie mixed-pie mixed-pie-relr shipped static)
mixed=(-static-libstdc++ -static-libgcc "${objects[@]}" "$archive" -lm)
hardened=(-pie -Wl,-z,relro -Wl,-z,now)
"$cxx" -O3 "${hardened[@]}" -o "$work/vorn-dynamic" "${objects[@]}" -lsqlite3
"$cxx" -O3 -no-pie -o "$work/vorn-mixed-nopie" "${mixed[@]}"
"$cxx" -O3 "${hardened[@]}" -o "$work/vorn-mixed-pie" "${mixed[@]}"
"$cxx" -O3 "${hardened[@]}" -Wl,-z,pack-relative-relocs -o "$work/vorn-mixed-pie-relr" "${mixed[@]}"
cp "$build/vorn" "$work/vorn-shipped"
"$cxx" -O3 -static -o "$work/vorn-static" "${objects[@]}" "$archive" -lm 2>"$work/static.log"

# Relative relocations applied at start: RELA entries, or the addresses a
# packed RELR table stands for.
relative_relocs() {
  local rela relr
  rela=$(readelf -rW "$1" | grep -c "_RELATIVE" || true)
  relr=$(readelf -rW "$1" | awk '/^Relocation section .*\.relr\.dyn/ {n = $(NF - 1)} END {print n + 0}')
  echo $((rela + relr))
}

echo "vorn link variants: $(nproc) cores, $(uname -r), $(hyperfine --version)"
for v in "${variants[@]}"; do
  printf '  %-15s %8d bytes  %6d relative relocations  %s\n' "$v" "$(stat -c %s "$work/vorn-$v")" \
    "$(relative_relocs "$work/vorn-$v")" \
    "$(ldd "$work/vorn-$v" 2>/dev/null | awk '/=>/ {printf "%s ", $1}' || true)"
done
if grep -q warning "$work/static.log"; then
  echo "  (the static link warns: $(grep -m1 -o "warning: .*" "$work/static.log" | cut -c1-90)...)"
fi

rows=("floor: /bin/true|/bin/true"
  "control: launcher -> /bin/true|$launch $work/session.json $env_args /bin/true")
for v in "${variants[@]}"; do
  rows+=("equal version, $v|$launch $work/session.json $env_args $work/vorn-$v hook-idle")
done
echo -n "timing "
for r in $(seq 1 "$rounds"); do
  args=(-N --style none --warmup "$warmup" --runs "$runs" --export-json "$work/round-$r.json")
  for row in "${rows[@]}"; do
    args+=(--prepare "bash $root/bench/prepare_home.sh $home equal" --command-name "${row%%|*}" "${row#*|}")
  done
  hyperfine "${args[@]}" >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; exit 1; }
  echo -n "."
done
echo
report=(--floor "floor: /bin/true" --control "control: launcher -> /bin/true")
for v in "${variants[@]}"; do report+=(--tool "equal version, $v=0"); done
"$build/bench_report" "${report[@]}" "$work"/round-*.json
