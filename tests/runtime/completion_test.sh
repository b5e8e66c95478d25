#!/usr/bin/env bash
# The bash completion file $1 offers every option that `$2 --help` lists, and no other.
set -euo pipefail
completion=$1 program=$2
# shellcheck source=/dev/null
source "$completion"
offered() {
  COMP_WORDS=(bitrate "$1") COMP_CWORD=1 COMPREPLY=()
  _bitrate
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
listed=$("$program" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u)
expected=$(printf '%s\n--\n' "$listed" | sort)
actual=$(offered -)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); exit 1; }
[ "$(offered --he)" = --help ] || { echo "--he does not complete to --help"; exit 1; }
