#!/usr/bin/env bash
# The folders of src/ are layers: a file includes only its own folder and those below it.
# The tests of a folder keep to the same rule, with the shared test support beside them.
# Usage: layering_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
layers=(base fpu platform console runtime calculator)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo unknown
}
status=0
while IFS= read -r file; do
  case "$file" in
    src/main.cpp) own=${#layers[@]} ;;
    src/*/*|tests/*/*) folder=${file#*/}; own=$(rank "${folder%%/*}") ;;
    *) continue ;;
  esac
  [ "$own" = unknown ] && continue
  while IFS= read -r included; do
    layer=$(rank "${included%%/*}")
    if [ "$layer" = unknown ]; then
      [[ $file == tests/* ]] && continue
      echo "$file includes \"$included\", which is in no layer"; status=1
    elif [ "$layer" -gt "$own" ]; then
      echo "$file includes \"$included\", a layer above its own"; status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src tests -name '*.cpp' -o -name '*.h' | sort)
[ $status -eq 0 ] && echo "every include keeps to the layers: ${layers[*]}, main"
exit $status
