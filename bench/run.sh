#!/usr/bin/env bash
# Benchmark of rezed on large generated MIDI files.
#
# For every song, and alternating the order of the commands from run to
# run, it times: rezed converting the song (its console output discarded,
# the .ROL file written into the scratch folder); the floor, a bare read of
# the same file with getc_unlocked into a checksum; and midicsv translating
# the song to /dev/null, when midicsv is installed; and the memory floor,
# taking and writing as much heap memory as rezed's song model holds for the
# song (its peak resident memory beyond its start-up base). It reports the median
# and the range of the runs, MB/s, the ratios of rezed to the floor and to
# midicsv, and rezed's peak resident memory beyond its start-up base per
# captured event, and ends with one summary line. Last, it times rezed on the
# 16 MB song under a rule file of 32766 assign rules, of which only the last
# one selects its notes, against the same conversion without rules.
#
# With REZED_BEFORE, a second rezed (a build from before a change) takes
# its turn beside the first in every round, against the same floor, and
# the report gives its figures too and each of the first's ratios divided
# by the second's: two builds compared in one run, on the same machine
# under the same load, which two runs of this script cannot be.
#
# Settings, from the environment:
#   RUNS           timed runs per command and song (default 5)
#   BENCH_SCRATCH  folder for the tools, the songs and the output
#                  (default build-bench/scratch in the work tree)
#   REZED          the rezed to measure (default: a Release build made in
#                  build-bench/release)
#   REZED_BEFORE   a second rezed, to compare with the first (default: none)
#   CXX            compiler for the benchmark's own tools (default g++)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=${BENCH_SCRATCH:-$repo/build-bench/scratch}
runs=${RUNS:-5}
cxx=${CXX:-g++}
mkdir -p "$scratch/tools" "$scratch/songs" "$scratch/out" "$scratch/out-before"

if [ -z "${REZED:-}" ]; then
  cmake -S "$repo" -B "$repo/build-bench/release" -DCMAKE_BUILD_TYPE=Release -DTOOLS_TESTS=OFF >/dev/null
  cmake --build "$repo/build-bench/release" --target rezed -j "$(nproc)" >/dev/null
  REZED=$repo/build-bench/release/rezed
fi
REZED=$(realpath "$REZED")
before=""
if [ -n "${REZED_BEFORE:-}" ]; then before=$(realpath "$REZED_BEFORE"); fi

for tool in make_song read_floor run_timed model_floor; do
  if [ ! -x "$scratch/tools/$tool" ] || [ "$repo/bench/$tool.cpp" -nt "$scratch/tools/$tool" ]; then
    "$cxx" -std=c++17 -O2 -Wall -Wextra -Wpedantic -o "$scratch/tools/$tool" "$repo/bench/$tool.cpp"
  fi
done
timed=$scratch/tools/run_timed

# name, tracks, kilobytes, seed. "base" only measures the start-up memory.
songs=(
  "base 1 1 100"
  "t16_1m 16 1024 1"
  "t16_16m 16 16384 2"
  "t16_64m 16 65536 3"
  "t128_16m 128 16384 4"
)
for entry in "${songs[@]}"; do
  read -r name tracks kb seed <<<"$entry"
  song=$scratch/songs/$name.mid
  if [ ! -s "$song" ] || [ ! -s "$song.events" ] || [ "$scratch/tools/make_song" -nt "$song" ]; then
    "$scratch/tools/make_song" "$song" "$tracks" "$kb" "$seed" >"$song.events"
  fi
  # rezed writes its .ROL file beside the MIDI file it is given; the
  # second rezed writes into a folder of its own.
  ln -sf "$song" "$scratch/out/$name.mid"
  ln -sf "$song" "$scratch/out-before/$name.mid"
done

# Many rules: 32765 that select tracks the song does not have, then one
# that selects every note, so that every note is tried against all of them
# by a search from the top.
rules_song=t16_16m
if [ ! -s "$scratch/out/many.rules" ]; then
  awk 'BEGIN {
    print "# 32766 rules for the benchmark: only the last one selects notes"
    print "bankfile GM.BNK"
    for (i = 0; i < 32765; i++)
      printf "assign mute %d %d %d %d\n", 17 + i % 112, 1 + int(i / 112) % 16, int(i / 1792) % 128, 1 + i % 127
    print "assign PIANO1 * * * *"
  }' >"$scratch/out/many.rules"
fi
for out in out out-before; do
  cp "$repo/examples/GM.BNK" "$scratch/$out/GM.BNK"
  ln -sf "$scratch/songs/$rules_song.mid" "$scratch/$out/${rules_song}_rules.mid"
done
ln -sf "$scratch/out/many.rules" "$scratch/out-before/many.rules"

have_midicsv=0
command -v midicsv >/dev/null && have_midicsv=1

results=$scratch/results.txt
: >"$results"
run_one() {  # song command [record]
  local name=$1 command=$2 record=${3:-record} line
  case $command in
    rezed) line=$(cd "$scratch/out" && "$timed" "$REZED" "$name.mid") ;;
    rules) line=$(cd "$scratch/out" && "$timed" "$REZED" "${name}_rules.mid" many.rules) ;;
    before) line=$(cd "$scratch/out-before" && "$timed" "$before" "$name.mid") ;;
    before_rules)
      line=$(cd "$scratch/out-before" && "$timed" "$before" "${name}_rules.mid" many.rules) ;;
    floor) line=$("$timed" "$scratch/tools/read_floor" "$scratch/songs/$name.mid") ;;
    midicsv) line=$("$timed" midicsv "$scratch/songs/$name.mid") ;;
    model) line=$("$timed" "$scratch/tools/model_floor" "$model_kb") ;;
  esac
  read -r seconds rss status <<<"$line"
  last_rss=$rss
  if [ "$status" != 0 ]; then
    echo "$command on $name failed with status $status" >&2
    exit 1
  fi
  if [ "$record" = record ]; then echo "$name $command $seconds $rss" >>"$results"; fi
}

echo "rezed: $REZED"
[ -n "$before" ] && echo "rezed before: $before"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs per command"
for entry in "${songs[@]}"; do
  read -r name _ <<<"$entry"
  commands=(rezed floor)
  [ -n "$before" ] && commands+=(before)
  [ "$name" != base ] && [ "$have_midicsv" = 1 ] && commands+=(midicsv)
  n=${#commands[@]}
  # One untimed round first, so that every command finds the file in the
  # cache; it also gives the size of the song model for the memory floor.
  run_one "$name" rezed warm-up
  [ -n "$before" ] && run_one "$name" before warm-up
  if [ "$name" = base ]; then
    base_rss=$last_rss
  else
    model_kb=$((last_rss > base_rss ? last_rss - base_rss : 0))
    commands+=(model)
    n=${#commands[@]}
  fi
  for c in "${commands[@]}"; do
    [ "$c" = rezed ] || [ "$c" = before ] || run_one "$name" "$c" warm-up
  done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do run_one "$name" "${commands[$(((i + r) % n))]}"; done
  done
done

# The conversion with and without the many rules, in turns.
rule_commands=(rezed rules)
[ -n "$before" ] && rule_commands+=(before before_rules)
run_one "$rules_song" rules warm-up
[ -n "$before" ] && run_one "$rules_song" before_rules warm-up
n=${#rule_commands[@]}
for ((r = 0; r < runs; r++)); do
  for ((i = 0; i < n; i++)); do run_one "$rules_song" "${rule_commands[$(((i + r) % n))]}"; done
done

sizes=""
for entry in "${songs[@]}"; do
  read -r name _ <<<"$entry"
  sizes+="$name $(stat -c %s "$scratch/songs/$name.mid") $(cat "$scratch/songs/$name.mid.events")"$'\n'
done

python3 - "$results" <<PY
import statistics, sys
sizes = {}
for line in """$sizes""".split("\n"):
    if line.strip():
        name, size, events = line.split()
        sizes[name] = (int(size), int(events))
runs = {}
for line in open(sys.argv[1]):
    name, command, seconds, rss = line.split()
    runs.setdefault((name, command), []).append((float(seconds), int(rss)))

def median(name, command):
    return statistics.median(s for s, _ in runs[(name, command)])

base_kb = statistics.median(r for _, r in runs[("base", "rezed")])
print("start-up base of rezed: %d KB peak resident" % base_kb)
print()
print("%-9s %7s %9s  %-8s %9s  %-19s %8s %9s" %
      ("song", "MB", "events", "command", "median s", "min-max s", "MB/s", "peak KB"))
ratio = {}
per_event = {}
before_ratio = {}
per_event_before = {}
for name in ("t16_1m", "t16_16m", "t16_64m", "t128_16m"):
    size, events = sizes[name]
    mb = size / 1e6
    first = True
    for command in ("rezed", "before", "floor", "midicsv", "model"):
        if (name, command) not in runs:
            continue
        times = [s for s, _ in runs[(name, command)]]
        rss = statistics.median(r for _, r in runs[(name, command)])
        m = statistics.median(times)
        print("%-9s %7s %9s  %-8s %9.4f  %8.4f-%-10.4f %8.1f %9d" %
              (name if first else "", "%.2f" % mb if first else "", events if first else "",
               command, m, min(times), max(times), mb / m, rss))
        first = False
    rezed = median(name, "rezed")
    rss = statistics.median(r for _, r in runs[(name, "rezed")])
    per_event[name] = (rss - base_kb) * 1024.0 / events
    if (name, "before") in runs:
        before_rss = statistics.median(r for _, r in runs[(name, "before")])
        before_base = statistics.median(r for _, r in runs[("base", "before")])
        per_event_before[name] = (before_rss - before_base) * 1024.0 / events
        for against in ("floor", "midicsv"):
            if (name, against) in runs:
                before_ratio[(name, against)] = median(name, "before") / median(name, against)
    line = "          rezed/floor %.2f" % (rezed / median(name, "floor"))
    ratio[(name, "floor")] = rezed / median(name, "floor")
    if (name, "midicsv") in runs:
        ratio[(name, "midicsv")] = rezed / median(name, "midicsv")
        line += "   rezed/midicsv %.3f (midicsv/rezed %.1f)" % (
            ratio[(name, "midicsv")], 1 / ratio[(name, "midicsv")])
    line += "   bytes/event beyond base %.1f" % per_event[name]
    print(line)
    if (name, "before") in runs:
        print("          before/floor %.2f   rezed/before %.3f   before's bytes/event beyond base %.1f" % (
            before_ratio[(name, "floor")], rezed / median(name, "before"), per_event_before[name]))
    if (name, "model") in runs:
        ratio[(name, "model")] = median(name, "model") / median(name, "floor")
        print("          memory floor/floor %.2f   rezed/(floor + memory floor) %.2f" % (
            ratio[(name, "model")],
            rezed / (median(name, "floor") + median(name, "model"))))
    print()

times = [s for s, _ in runs[("t16_16m", "rules")]]
rules_ratio = median("t16_16m", "rules") / median("t16_16m", "rezed")
print("t16_16m under 32766 rules: median %.4f s (%.4f-%.4f), %.2f times the conversion without rules" %
      (median("t16_16m", "rules"), min(times), max(times), rules_ratio))
print()

def per_mb(name, command="rezed"):
    return median(name, command) / sizes[name][0]

tracks = per_mb("t128_16m") / per_mb("t16_16m")
print("per MB, 128 tracks cost %.3f times what 16 tracks cost" % tracks)
midicsv = "%.3f" % ratio[("t16_64m", "midicsv")] if ("t16_64m", "midicsv") in ratio else "n/a"
if ("t16_64m", "model") in ratio:
    print("on the 64 MB file, taking and writing the memory of the song model alone costs %.2f times the floor" %
          ratio[("t16_64m", "model")])
print("ratio_vs_floor=%.2f ratio_vs_midicsv=%s tracks128_vs_16=%.3f bytes_per_event=%.1f rules32766_vs_none=%.2f" %
      (ratio[("t16_64m", "floor")], midicsv, tracks, max(per_event.values()), rules_ratio))

def summary(command, rules_command, ratios, events):
    # The summary's figures, and the floor ratios of the other files, of
    # one of the two rezeds.
    figures = {"ratio_vs_floor": ratios[("t16_64m", "floor")],
               "tracks128_vs_16": per_mb("t128_16m", command) / per_mb("t16_16m", command),
               "bytes_per_event": max(events.values()),
               "rules32766_vs_none": median("t16_16m", rules_command) / median("t16_16m", command)}
    if ("t16_64m", "midicsv") in ratios:
        figures["ratio_vs_midicsv"] = ratios[("t16_64m", "midicsv")]
    for name in ("t16_1m", "t16_16m", "t128_16m"):
        figures["floor_" + name] = ratios[(name, "floor")]
    return figures

if ("t16_64m", "before") in runs:
    # The same figures for the second rezed, and each of the first's
    # divided by the second's: above 1 means the first is worse.
    after = summary("rezed", "rules", ratio, per_event)
    before = summary("before", "before_rules", before_ratio, per_event_before)
    print()
    print("before: " + " ".join("%s=%.3f" % (k, before[k]) for k in after))
    print("after/before: " + " ".join("%s=%.3f" % (k, after[k] / before[k]) for k in after))
PY

echo
echo "written .ROL files (sha256):"
for entry in "${songs[@]}"; do
  read -r name _ <<<"$entry"
  (cd "$scratch/out" && sha256sum "$name.rol")
done
(cd "$scratch/out" && sha256sum "${rules_song}_rules.rol")
if [ -n "$before" ]; then
  same=yes
  for entry in "${songs[@]}" "${rules_song}_rules"; do
    read -r name _ <<<"$entry"
    cmp -s "$scratch/out/$name.rol" "$scratch/out-before/$name.rol" || same=no
  done
  echo "the second rezed wrote the same .ROL files: $same"
fi
