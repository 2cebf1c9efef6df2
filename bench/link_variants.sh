#!/usr/bin/env bash
# bench/link_variants.sh: how the way `vorn` is linked changes the cost of its
# common path. Links the release build's objects several ways and times
# `vorn hook-idle` on the equal-version path with each, next to the floor
# (/bin/true), in interleaved hyperfine rounds, as bench/run.sh does:
#
#   dynamic          libstdc++, libgcc_s, libsqlite3, libm, libc all shared;
#                    hardened (PIE, full RELRO), relocations packed
#   before           libstdc++, libgcc and SQLite in the executable, glibc
#                    shared; not position-independent, lazy binding: how the
#                    build linked before it was hardened
#   sqlite-static    libstdc++, libgcc and SQLite in the executable; hardened,
#                    relocations packed (lintian: embedded-library)
#   shipped-rela     libstdc++ and libgcc in the executable, SQLite and glibc
#                    shared; hardened, relocations not packed
#   shipped          build-release/vorn as the build links it: the same with
#                    its relative relocations packed (-z pack-relative-relocs)
#   static           everything in the executable, glibc included
#
# Each variant's relocation tables are measured too (readelf). Environment:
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
archive=$("$cxx" -print-file-name=libsqlite3.a)
objects=("$build/vorn-tool/CMakeFiles/vorn.dir/main.cc.o" "$build/vorn-tool/libvorn_core.a")

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-links-XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
printf '%s' '{"session_id":"test-session"}' >"$work/session.json"
env_args="ZEM_HOME=$home HOME=$home ZUZUZA_PLUGIN_ROOT=$home ZEM_OVERRIDE_PKG_VERSION=1.10.10"

variants=(dynamic before sqlite-static shipped-rela shipped static)
runtime=(-static-libstdc++ -static-libgcc)
hardened=(-pie -Wl,-z,relro -Wl,-z,now)
packed=(-Wl,-z,pack-relative-relocs)
"$cxx" -O3 "${hardened[@]}" "${packed[@]}" -o "$work/vorn-dynamic" "${objects[@]}" -lsqlite3
"$cxx" -O3 -no-pie "${runtime[@]}" -o "$work/vorn-before" "${objects[@]}" "$archive" -lm
"$cxx" -O3 "${hardened[@]}" "${packed[@]}" "${runtime[@]}" -o "$work/vorn-sqlite-static" "${objects[@]}" "$archive" -lm
"$cxx" -O3 "${hardened[@]}" "${runtime[@]}" -o "$work/vorn-shipped-rela" "${objects[@]}" -lsqlite3
cp "$build/vorn" "$work/vorn-shipped"
"$cxx" -O3 -static -o "$work/vorn-static" "${objects[@]}" "$archive" -lm 2>"$work/static.log"

# What the loader reads to relocate the executable at start: the sizes of
# its relocation tables (.rela.dyn, .relr.dyn), and the RELATIVE entries
# left unpacked in .rela.dyn.
relocation_tables() {
  local bytes=0 size unpacked
  for size in $(readelf -SW "$1" | sed -n 's/.*\] \.rel[ar]\.dyn *[A-Z]* *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\) .*/\1/p'); do
    bytes=$((bytes + 16#$size))
  done
  unpacked=$(readelf -rW "$1" | grep -c "_RELATIVE" || true)
  printf '%7d bytes of relocation tables, %5d RELATIVE entries' "$bytes" "$unpacked"
}

echo "vorn link variants: $(nproc) cores, $(uname -r), $(hyperfine --version)"
for v in "${variants[@]}"; do
  printf '  %-13s %8d bytes  %s  %s\n' "$v" "$(stat -c %s "$work/vorn-$v")" \
    "$(relocation_tables "$work/vorn-$v")" \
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
