# Sourced by the shell tests: a private temporary directory ($tmp, removed on
# exit), `fail MESSAGE` to count a failed check and go on, and
# `finish SUMMARY` to end with the count, or with SUMMARY when all held.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
