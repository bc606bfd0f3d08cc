#!/usr/bin/env bash
# Prints, for a corpus of songs, what a rezed wrote: the checksum of the
# .ROL file, of its standard output and of its standard error, and its exit
# status, one line per conversion. Two builds behave the same on the corpus
# when their manifests are equal:
#
#   bench/output_manifest.sh OLD/rezed > old.txt
#   bench/output_manifest.sh NEW/rezed > new.txt
#   diff old.txt new.txt
#
# The corpus: generated songs of 1 to 128 tracks and of several sizes, the
# same songs cut short, the example song, the benchmark's songs when they
# have been made (BENCH_SCRATCH, as in bench/run.sh), each converted without
# rules and with the example rule files on the project's bank
# (MANIFEST_RULES=FOLDER takes demo.rules and the gm-*.rules from FOLDER
# instead, for instance the rule files of an older checkout).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
rezed=$(realpath "$1")
scratch=${BENCH_SCRATCH:-$repo/build-bench/scratch}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$scratch/tools"
if [ ! -x "$scratch/tools/make_song" ] || [ "$repo/bench/make_song.cpp" -nt "$scratch/tools/make_song" ]; then
  "${CXX:-g++}" -std=c++17 -O2 -o "$scratch/tools/make_song" "$repo/bench/make_song.cpp"
fi

rules_folder=${MANIFEST_RULES:-$repo/examples}
cp "$repo/examples/GM.BNK" "$work/"
cp "$rules_folder/demo.rules" "$rules_folder"/gm-melodic.rules "$rules_folder"/gm-percussion.rules "$work/"
cp "$repo/examples/demo.mid" "$work/demo.mid"
seed=1
for tracks in 1 2 3 5 9 16 31 64 128; do
  for kb in 2 24 160; do
    name=g${tracks}_${kb}
    "$scratch/tools/make_song" "$work/$name.mid" "$tracks" "$kb" "$seed" >/dev/null
    seed=$((seed + 1))
  done
done
# Cut short: the reader's messages and no output file.
for name in g1_2 g16_24 g128_160; do
  size=$(stat -c %s "$work/$name.mid")
  head -c $((size / 2)) "$work/$name.mid" >"$work/cut_$name.mid"
done
for name in t16_1m t16_16m t16_64m t128_16m; do
  if [ -s "$scratch/songs/$name.mid" ]; then ln -s "$scratch/songs/$name.mid" "$work/$name.mid"; fi
done

checksum() { sha256sum "$1" | cut -c1-16; }
cd "$work"
for song in *.mid; do
  base=${song%.mid}
  for rules in none demo.rules gm-melodic.rules gm-percussion.rules; do
    args=("$song")
    [ "$rules" != none ] && args+=("$rules")
    rm -f "$base.rol"
    status=0
    "$rezed" "${args[@]}" >out.txt 2>err.txt || status=$?
    rol=missing
    [ -f "$base.rol" ] && rol=$(checksum "$base.rol")
    echo "$song $rules rol=$rol out=$(checksum out.txt) err=$(checksum err.txt) status=$status"
  done
done
