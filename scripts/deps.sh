#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (with `bench`:
# also those of the benchmarks), and nothing when they are all present already.
set -euo pipefail

packages=(
  cmake ninja-build g++ make
  libsqlite3-dev nlohmann-json3-dev libcli11-dev
  googletest libgtest-dev
  sqlite3
  # the terminal tests: what a user at a terminal sees when a tool misbehaves
  tmux
  # a real JUnit consumer for the report's tests
  python3-junitparser
  # the reference tool's fault-injection test
  strace
  # man pages (help2man) and their check (man-db); make deb: CPack's DEB
  # generator finds the shared libraries with dpkg-shlibdeps (dpkg-dev),
  # which needs file
  help2man man-db dpkg-dev file
  # the package's own test: lintian on the .deb, hardening-check (devscripts)
  # on its executables
  lintian devscripts
)
if [ "${1:-}" = bench ]; then
  # make bench: timings, peak memory (GNU time), the journal-mode benchmark,
  # the scheduler tracepoints of bench/suite_trace.sh
  packages+=(hyperfine time libbenchmark-dev linux-perf)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
