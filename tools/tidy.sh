#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the programs' code and the tests,
# from the compile commands of a clang++ configuration in build-tidy/
# (configured only, nothing built). Extra arguments go to run-clang-tidy,
# for example a regular expression of the files to check.
#   RUN_CLANG_TIDY  the run-clang-tidy to use (default run-clang-tidy)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
"${RUN_CLANG_TIDY:-run-clang-tidy}" -p build-tidy -quiet -j "$(nproc)" "$@" 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' | grep -E '(warning|error):' | sort -u
