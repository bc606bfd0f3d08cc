#!/usr/bin/env bash
# Writes the reference files of tests/golden_test.cpp anew from the
# programs of a build (default build): tests/golden/generated.mid and
# generated.rol, tests/golden/demo.rol and examples/demo-roll.svg.
#   tests/golden/regenerate.sh [build-folder]
# Run it only after a change that alters the conversion on purpose (or the
# example song), and review the diff of the files it wrote.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target golden_test rezed roldump >/dev/null
GOLDEN_UPDATE=1 "$build/tests/golden_test" --gtest_brief=1
git status --short tests/golden examples/demo-roll.svg
