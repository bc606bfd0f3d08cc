#!/usr/bin/env bash
# Lays out every C++ file of the tree by .clang-format, in place.
#   tools/format.sh           formats the files
#   tools/format.sh --count   writes nothing: prints how many lines of the
#                             tree it would change, and the files they are in
#   CLANG_FORMAT              the clang-format to use (default clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --count ]; then
  total=0
  for file in "${files[@]}"; do
    changed=$("$clang_format" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
    if [ "$changed" -gt 0 ]; then
      echo "$changed $file"
      total=$((total + changed))
    fi
  done
  echo "$total lines of $(cat "${files[@]}" | wc -l) would change"
else
  "$clang_format" --style=file -i "${files[@]}"
fi
