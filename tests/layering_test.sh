#!/usr/bin/env bash
# The folders of src/ are layers: a file includes only its own folder and those below it.
# The tests of a folder keep to the same rule, with the shared test support beside them.
# Nor does a file below the calculator name a type or function that a header of the
# calculator declares (a copy of its declaration would pass the rule on includes).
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

# The names declared at namespace scope in the calculator's headers: the house's layout puts
# each such declaration at the start of a line. Then every identifier in code below the
# calculator (comments, strings and enumerators' own declarations left out), but for a
# member (after . or ->) and a name qualified by something other than the namespace.
calculatorNames=$(perl -0777 -ne '
  s{//[^\n]*|/\*.*?\*/}{}gs;
  for (split /\n/) {
    next if /^\s|^#|^(?:namespace|template|static_assert|extern)\b/;
    if (/^(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)/ || /^using\s+(\w+)\s*=/) {
      print "$1 $ARGV\n";
    } elsif (/^[^(=;{"]*?\b(\w+)\s*\(/) {
      print "$1 $ARGV\n";
    }
  }' src/calculator/*.h | sort -u)
while read -r file name header; do
  echo "$file names \"$name\", which $header declares"; status=1
done < <(find src/base src/fpu src/platform src/console src/runtime -name '*.cpp' -o -name '*.h' |
  sort | xargs perl -0777 -e '
    my %declared = map { my ($name, $header) = split; ($name => $header) } split /\n/, shift;
    for my $file (@ARGV) {
      open my $in, "<", $file or die "$file: $!";
      local $/;
      my $code = <$in>;
      $code =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\[^\x27]{1,8}|[^\x27\\\n])\x27}{ }gs;
      $code =~ s/\benum\b[^;{]*\{[^}]*\}/ /g;
      my %seen;
      while ($code =~ /(?<!\.)(?<!->)(?<![\w:])((?:\w+::)*)([A-Za-z_]\w*)/g) {
        my ($qualifier, $name) = ($1, $2);
        next unless exists $declared{$name};
        next if $qualifier ne "" && $qualifier !~ /^(?:bitrate::)+$/;
        print "$file $name $declared{$name}\n" unless $seen{$name}++;
      }
    }' "$calculatorNames")
[ $status -eq 0 ] && echo "every include keeps to the layers: ${layers[*]}, main; no layer below" \
  "the calculator names what its headers declare"
exit $status
