#!/usr/bin/env bash
# The README's first two commands, the one that builds and runs the program and the one that
# tests it, are scripts of this tree, and CI runs the test command as the README writes it.
set -euo pipefail
tree=$1
mapfile -t commands < <(awk '/^    [^ ]/ { print substr($0, 5); n++; next } n { exit }' \
  "$tree/README.md")
[ ${#commands[@]} -eq 2 ] || { echo "README: the first command block is '${commands[*]}'"; exit 1; }
for command in "${commands[@]}"; do
  [ -x "$tree/$command" ] || { echo "README: '$command' is not a script of the tree"; exit 1; }
done
grep -qx "${commands[1]}" "$tree/.ci/run" ||
  { echo ".ci/run does not run the README's test command '${commands[1]}'"; exit 1; }
