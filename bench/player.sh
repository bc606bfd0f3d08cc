#!/usr/bin/env bash
# Benchmark of the player and of roldump --wav's rendering: seconds of audio
# per second of CPU for the example song (demo.mid converted with
# gm-percussion.rules) and for a generated song of 10 minutes, the player
# alone, AdPlug's emulator alone, and both as roldump --wav renders
# (bench/player_speed.cpp tells what each is). Last, roldump --wav itself on
# the example, end to end, writing its WAV file into the scratch folder.
#
# Settings, from the environment:
#   RUNS           timed runs of each (default 5)
#   BENCH_SCRATCH  folder for the tool and the songs (default
#                  build-bench/scratch in the work tree)
#   CXX            compiler (default g++)
# Needs libadplug (Debian's libadplug-dev).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=${BENCH_SCRATCH:-$repo/build-bench/scratch}
runs=${RUNS:-5}
cxx=${CXX:-g++}
mkdir -p "$scratch/tools" "$scratch/player"

cmake -S "$repo" -B "$repo/build-bench/release" -DCMAKE_BUILD_TYPE=Release -DTOOLS_TESTS=OFF >/dev/null
cmake --build "$repo/build-bench/release" --target rezed roldump -j "$(nproc)" >/dev/null
release=$repo/build-bench/release

"$cxx" -std=c++17 -O2 -DNDEBUG -Wall -Wextra -Wpedantic -I"$repo" -I/usr/include/libbinio \
  -o "$scratch/tools/player_speed" "$repo/bench/player_speed.cpp" "$repo/player/rol_player.cpp" \
  "$repo/roldump/rol_reader.cpp" "$repo/roldump/rol_wav.cpp" "$repo/instruments/bank.cpp" \
  -ladplug -lbinio

work=$scratch/player
cp "$repo/examples/demo.mid" "$repo/examples/GM.BNK" "$repo/examples/gm-percussion.rules" "$work/"
(cd "$work" && "$release/rezed" demo.mid gm-percussion.rules >/dev/null 2>&1)

echo "== the example song (demo.mid, gm-percussion.rules)"
"$scratch/tools/player_speed" "$work/demo.rol" "$work/GM.BNK" "$runs"
echo "== a generated song of 10 minutes"
"$scratch/tools/player_speed" --generated 10 "$work/GM.BNK" "$runs"

echo "== roldump --wav on the example, end to end (user + system CPU)"
times=()
TIMEFORMAT='%U %S'
for _ in $(seq "$runs"); do
  t=$( { time "$release/roldump" --wav "$work/demo.wav" --bank "$work/GM.BNK" "$work/demo.rol" \
    >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
  times+=("$t")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
audio=$(python3 -c "import os; print((os.path.getsize('$work/demo.wav') - 44) / 2 / 49716)")
awk -v t="$median" -v a="$audio" 'BEGIN { printf "roldump --wav: %.1f s of audio in %.3f s of CPU: %.1f s of audio per CPU second\n", a, t, a / t }'
