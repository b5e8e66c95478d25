#!/usr/bin/env bash
# Builds the Debian package of the build tree $1 in the folder $2 and checks it. With
# "contents": the binary is stripped, the manual page and changelog compressed, the copyright
# file machine-readable and the dependencies name the C and the terminal library. With
# "lintian": lintian reports neither an error nor a warning. Exit status 77 tells CTest that a
# tool is missing.
set -euo pipefail
build=$1 out=$2 check=$3
tools=(cpack dpkg-deb dpkg-shlibdeps file readelf)
[ "$check" = lintian ] && tools+=(lintian)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out.log" 2>&1 ||
  { cat "$out.log"; exit 1; }
package=$(echo "$out"/bitrate_*.deb)
fail() {
  echo "$package: $*"
  exit 1
}

if [ "$check" = lintian ]; then
  # Pedantic and informational tags are shown, but only errors and warnings fail.
  lintian -EvIL +pedantic --fail-on error,warning "$package" ||
    fail "lintian finds an error or a warning"
  exit 0
fi

[ "$(dpkg-deb -f "$package" Package)" = bitrate ] || fail "wrong package name"
[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "wrong section"
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == *libc6* ]] || fail "dependencies found by dpkg-shlibdeps missing: '$depends'"
[[ $depends == *libtinfo6* ]] || fail "the terminal library, opened at run time, is no dependency: '$depends'"

files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $NF }' | sort)
expected="./usr/bin/bitrate
./usr/share/bash-completion/completions/bitrate
./usr/share/doc/bitrate/changelog.gz
./usr/share/doc/bitrate/copyright
./usr/share/man/man1/bitrate.1.gz"
[ "$files" = "$expected" ] || fail "unexpected contents: $files"

tree=$out/tree
dpkg-deb -x "$package" "$tree"
sections=$(readelf -S "$tree/usr/bin/bitrate")
if grep -Eq '\.(symtab|debug_info|comment) ' <<<"$sections"; then
  fail "the binary is not stripped: $(grep -Eo '\.(symtab|debug_info|comment) ' <<<"$sections")"
fi
for page in man/man1/bitrate.1.gz doc/bitrate/changelog.gz; do
  gzip -t "$tree/usr/share/$page" || fail "$page is not gzip data"
done
gzip -dc "$tree/usr/share/doc/bitrate/changelog.gz" | head -n 1 |
  grep -q "^bitrate ($(dpkg-deb -f "$package" Version)) " ||
  fail "the changelog's newest entry is not the package's version"

# The copyright file holds LICENSE's text as its Expat licence, each line behind one blank.
copyright=$tree/usr/share/doc/bitrate/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Copyright: 2026 the bitrate developers' "$copyright" || fail "no copyright line"
source=$(dirname "$0")/../..
diff <(sed -n '/^Copyright (c)/,$p' "$source/LICENSE" | tail -n +3) \
  <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') ||
  fail "the licence text differs from LICENSE"
