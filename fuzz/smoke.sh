#!/usr/bin/env bash
# Fuzz smoke step: builds the fuzz targets, replays each target's seed
# corpus and every reproducer kept in fuzz/regressions/<target>/, then
# fuzzes each target for a short while, from a fixed seed so that a run
# here repeats the mutations of a run elsewhere. A finding stops the step with
# status 1; the input that caused it is kept in <build>/fuzz-findings/.
#   FUZZ_BUILD_DIR      build folder (default build-fuzz)
#   FUZZ_SMOKE_SECONDS  length of each short run (default 20)
#   FUZZ_CXX            the clang++ to build with (default clang++)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SMOKE_SECONDS:-20}
cxx=${FUZZ_CXX:-clang++}
targets=(midi rules bank bnk)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DTOOLS_FUZZ=ON -DTOOLS_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target make_seeds "${targets[@]/#/fuzz_}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$PWD/$build/fuzz-findings"
mkdir -p "$findings"
"$build/fuzz/make_seeds" "$work/seeds"

# Runs one libFuzzer command; shows its log only when it fails.
run() {
  local what=$1
  shift
  if ! "$@" >"$work/log" 2>&1; then
    echo "fuzz smoke: $what FAILED" >&2
    tail -n 80 "$work/log" >&2
    exit 1
  fi
}

for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$target"
  seeds=("$work/seeds/$target"/*)
  run "$target: ${#seeds[@]} seeds" "$program" -artifact_prefix="$findings/$target-" "${seeds[@]}"
  shopt -s nullglob
  reproducers=(fuzz/regressions/"$target"/*)
  shopt -u nullglob
  if [ ${#reproducers[@]} -gt 0 ]; then
    run "$target: ${#reproducers[@]} reproducers" "$program" -artifact_prefix="$findings/$target-" \
      "${reproducers[@]}"
  fi
  mkdir "$work/corpus-$target"
  run "$target: ${seconds} s of fuzzing" "$program" -seed=1 -max_total_time="$seconds" -timeout=10 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/corpus-$target" "$work/seeds/$target"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  echo "fuzz smoke: $target: ${#seeds[@]} seeds, ${#reproducers[@]} reproducers," \
    "${executions:-?} executions in ${seconds} s, no findings"
done
