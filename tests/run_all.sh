#!/usr/bin/env bash
# Builds the programs and runs the whole test suite three times: a plain
# build, one under the address and undefined-behaviour sanitizers, and one
# made with clang++; every warning is an error in all three.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOOLS_SANITIZE=ON -DTOOLS_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLS_WERROR=ON
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang -j "$jobs" --output-on-failure
# Fuzz smoke step: seeds, kept reproducers and a short run per fuzz target.
fuzz/smoke.sh
# The Windows programs, cross-compiled and run under Wine beside the Linux
# build; skipped when the cross compiler or Wine is missing.
tests/windows_crosscheck.sh
