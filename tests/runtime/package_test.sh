#!/usr/bin/env bash
# Builds the Debian package of the build tree $1 in the folder $2 and looks inside it: the
# binary is stripped, the manual page compressed, and the dependencies name the C library.
# Exit status 77 tells CTest that the Debian tools are missing here.
set -euo pipefail
build=$1 out=$2
for tool in cpack dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out.log" 2>&1 ||
  { cat "$out.log"; exit 1; }
package=$(echo "$out"/bitrate_*.deb)
fail() { echo "$package: $*"; exit 1; }

[ "$(dpkg-deb -f "$package" Package)" = bitrate ] || fail "wrong package name"
[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "wrong section"
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == *libc6* ]] || fail "dependencies found by dpkg-shlibdeps missing: '$depends'"

files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $NF }' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/bitrate ./usr/share/bash-completion/completions/bitrate ./usr/share/man/man1/bitrate.1.gz " ] ||
  fail "unexpected contents: $files"

dpkg-deb -x "$package" "$out/tree"
if readelf -S "$out/tree/usr/bin/bitrate" | grep -Eq '\.(symtab|debug_info)'; then
  fail "the binary is not stripped"
fi
gzip -t "$out/tree/usr/share/man/man1/bitrate.1.gz" || fail "the manual page is not gzip data"
