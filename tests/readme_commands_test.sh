#!/usr/bin/env bash
# The two commands the README gives for a fresh machine (the first block under its heading
# "Building and installing"), the one that builds and runs the program and the one that
# tests it, are scripts of this tree, and CI runs the test command as the README writes it.
set -euo pipefail
tree=$1
heading='## Building and installing'
grep -qx "$heading" "$tree/README.md" || { echo "README: no heading '$heading'"; exit 1; }
mapfile -t commands < <(awk -v heading="$heading" '
  $0 == heading { under = 1; next }
  under && /^#/ { exit }
  under && /^    [^ ]/ { print substr($0, 5); n++; next }
  n { exit }' "$tree/README.md")
[ ${#commands[@]} -eq 2 ] || { echo "README: the first command block is '${commands[*]}'"; exit 1; }
for command in "${commands[@]}"; do
  [ -x "$tree/$command" ] || { echo "README: '$command' is not a script of the tree"; exit 1; }
done
grep -qx "${commands[1]}" "$tree/.ci/run" ||
  { echo ".ci/run does not run the README's test command '${commands[1]}'"; exit 1; }
