#!/usr/bin/env bash
# Builds the programs and runs the whole test suite three times: a plain
# build, one under the address and undefined-behaviour sanitizers, and one
# made with clang++; every warning is an error in all three. Then the fuzz
# smoke step, the Windows check and the first run of a new Wine prefix.
# Each pass sets every option the project has, so a build folder configured
# before (as by the README's first command, which turns the tests off) is
# tested all the same; a pass whose ctest finds no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp "${TMPDIR:-/tmp}/run_all.XXXXXX")
trap 'rm -f "$log"' EXIT
counts=()

# pass NAME FOLDER CMAKE_ARGUMENTS...: configures, builds and tests one build.
pass() {
  local name=$1 folder=$2 tests
  shift 2
  echo "=== run_all: $name, in $folder/"
  cmake -S . -B "$folder" -DTOOLS_TESTS=ON -DTOOLS_WERROR=ON -DTOOLS_FUZZ=OFF -DCMAKE_CXX_FLAGS= "$@"
  cmake --build "$folder" -j "$jobs"
  ctest --test-dir "$folder" -j "$jobs" --output-on-failure --no-tests=error | tee "$log"
  tests=$(sed -n 's/^.* tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log")
  counts+=("$name: ${tests:-?} tests")
}
pass "plain build" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLS_SANITIZE=OFF
pass "sanitizer build" build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOOLS_SANITIZE=ON
pass "clang++ build" build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOOLS_SANITIZE=OFF
# Fuzz smoke step: seeds, kept reproducers and a short run per fuzz target.
echo "=== run_all: fuzz smoke step"
fuzz/smoke.sh
# The Windows programs, cross-compiled and run under Wine beside the Linux
# build; skipped when the cross compiler or Wine is missing.
echo "=== run_all: Windows check"
tests/windows_crosscheck.sh
echo "=== run_all: the first run of a new Wine prefix"
tests/windows_first_run.sh
printf 'run_all: %s\n' "${counts[@]}"
