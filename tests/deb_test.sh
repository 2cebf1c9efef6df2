#!/usr/bin/env bash
# The Debian package as a packager checks it: built with cpack from the build
# tree into a scratch directory, it must draw no error and no warning from
# lintian, carry the maintainer from DEBFULLNAME/DEBEMAIL, a changelog of the
# project's version and the DEP-5 copyright file, and ship stripped executables
# that pass hardening-check. Without those variables the build must refuse,
# saying which ones to set. Skipped (77) where lintian is not installed.
#
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail

build=$1
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (scripts/deps.sh installs it): skipped"
  exit 77
fi
# shellcheck source=tests/check.sh
source "$(dirname "$0")/check.sh"

# --- Without a maintainer: a clear refusal, no package ----------------------
status=0
out=$(env -u DEBFULLNAME -u DEBEMAIL cpack --config "$build/CPackConfig.cmake" -B "$tmp/unset" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "cpack without DEBFULLNAME/DEBEMAIL succeeded"
tr -s " \n" "  " <<<"$out" | grep -q "set DEBFULLNAME to your name and DEBEMAIL to your e-mail address" ||
  fail "no clear message without DEBFULLNAME/DEBEMAIL:"$'\n'"$out"
if ls "$tmp"/unset/*.deb >/dev/null 2>&1; then fail "a package was built without a maintainer"; fi

# --- With one ---------------------------------------------------------------
maintainer_name=${DEBFULLNAME:-Package Test}
maintainer_email=${DEBEMAIL:-package-test@example.org}
DEBFULLNAME=$maintainer_name DEBEMAIL=$maintainer_email \
  cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; exit 1; }
deb=$(ls "$tmp"/out/vorn-acceptance_*.deb)
version=$(dpkg-deb -f "$deb" Version)

[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer_name <$maintainer_email>" ] ||
  fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)'"

# lintian: nothing at error or warning level (informational tags are shown).
lintian_out=$(lintian --no-cfg "$deb" 2>&1) || true
echo "lintian: ${lintian_out:-(nothing)}"
if grep -E '^(E|W): ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi

dpkg-deb -x "$deb" "$tmp/root"
doc=$tmp/root/usr/share/doc/vorn-acceptance
# The changelog: the project's version on top, signed by the maintainer.
changelog=$(gzip -dc "$doc/changelog.gz")
head -n 1 <<<"$changelog" | grep -q "^vorn-acceptance ($version) " ||
  fail "the changelog's newest entry is not for $version: $(head -n 1 <<<"$changelog")"
grep -q "^ -- $maintainer_name <$maintainer_email>  " <<<"$changelog" || fail "changelog not signed by the maintainer"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright" ||
  fail "no DEP-5 copyright file"
grep -q "^License: Expat" "$doc/copyright" || fail "the copyright file names no MIT (Expat) licence"

for exe in usr/bin/vorn-acceptance usr/libexec/vorn-acceptance/vorn; do
  file -b "$tmp/root/$exe" | grep -q ", stripped" || fail "$exe is not stripped: $(file -b "$tmp/root/$exe")"
  if command -v hardening-check >/dev/null; then
    # --nocfprotection: the IBT/SHSTK note needs every linked object to carry
    # it, and Debian 12's C start files (Scrt1.o, crti.o) do not, so no
    # executable linked there can; the code itself is built -fcf-protection.
    hardening-check --nocfprotection "$tmp/root/$exe" >"$tmp/hardening.log" 2>&1 ||
      { cat "$tmp/hardening.log" >&2; fail "hardening-check $exe"; }
  else
    echo "hardening-check is not installed (devscripts): not checked"
  fi
done

finish "package $version: lintian clean, maintainer, changelog, copyright, stripped and hardened executables: ok"
