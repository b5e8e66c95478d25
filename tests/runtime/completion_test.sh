#!/usr/bin/env bash
# The bash completion file $1 offers every option that `$2 --help` lists, and no other, and
# the media a size may name; in a cross build $2 is the emulator and the program follows it.
set -euo pipefail
completion=$1
shift
# shellcheck source=/dev/null
source "$completion"
offered() {
  COMP_WORDS=(bitrate "$@") COMP_CWORD=$# COMPREPLY=()
  _bitrate
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
fail() { echo "$*"; exit 1; }
listed=$("$@" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u)
expected=$(printf '%s\n--\n' "$listed" | sort)
actual=$(offered - | tr -d = | sort)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); exit 1; }
[ "$(offered --he)" = --help ] || fail "--he does not complete to --help"
[ "$(offered --ti)" = --time= ] || fail "--ti does not complete to --time="
[ "$(offered -s dvd | tr '\n' ' ')" = "dvd5 dvd9 " ] || fail "-s dvd does not offer the DVDs"
[ "$(offered --size=b | tr '\n' ' ')" = "--size=bd25 --size=bd50 " ] ||
  fail "--size=b does not offer the Blu-rays"
