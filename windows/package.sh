#!/usr/bin/env bash
# Makes the zip of the Windows programs from a Windows build:
#   windows/package.sh [build-windows]
# It holds the programs, the examples, the manuals as text, README.txt and
# LICENSE.txt, all in one folder adlib-tools-VERSION-windows-x86_64/, text
# files with CR LF line ends. Prints the path of the zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\).*/\1/p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }
name=adlib-tools-$version-windows-x86_64
stage=$build/package/$name
rm -rf "$build/package" "$build/$name.zip"
mkdir -p "$stage/examples" "$stage/manuals"

# Every program of the build (rezed.exe, zuriru.exe, roldump.exe, ...).
programs=$(find "$build" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path "$build/package/*" | sort)
[ -n "$programs" ] || { echo "package.sh: no programs in $build" >&2; exit 1; }
for program in $programs; do cp "$program" "$stage/"; done

crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
cp "$root/examples/GM.BNK" "$root/examples/demo.mid" "$stage/examples/"
for rules in "$root"/examples/*.rules; do crlf "$rules" "$stage/examples/$(basename "$rules")"; done
# The manuals as plain text, without the terminal's bold and underlining.
for manual in "$build"/man/*.1; do
  groff -man -Tascii -P-c -P-b -P-u -P-o "$manual" >"$build/package/manual.txt"
  crlf "$build/package/manual.txt" "$stage/manuals/$(basename "$manual" .1).txt"
done
rm -f "$build/package/manual.txt"
crlf "$root/LICENSE" "$stage/LICENSE.txt"
sed "s/@VERSION@/$version/g" "$root/windows/README.txt" >"$build/package/readme.txt"
crlf "$build/package/readme.txt" "$stage/README.txt"
rm -f "$build/package/readme.txt"

(cd "$build/package" && zip -q -r -X "$build/$name.zip" "$name")
echo "$build/$name.zip"
