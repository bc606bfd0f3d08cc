#!/usr/bin/env bash
# The first runs of the Windows programs in a Wine prefix that has just been
# made, as on a machine where Wine never ran: a fresh HOME (no caches, no
# settings of Wine's) and a fresh WINEPREFIX, set up as tests/windows_crosscheck.sh
# sets up its own. The very first program run converts 曲.mid (a name outside
# the ANSI code page), then eight conversions start at once; each must print
# what the Linux build prints, end with its status and write the same bytes.
# Uses build-windows/ and build/ (or LINUX_BUILD=...), building what is missing.
# Skips (status 0) when the cross compiler or Wine is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cross=x86_64-w64-mingw32
if ! command -v $cross-g++-posix >/dev/null || ! command -v wine >/dev/null ||
  ! command -v wineserver >/dev/null; then
  echo "windows_first_run: skipped: $cross-g++-posix, wine or wineserver is missing"
  exit 0
fi
linux=${LINUX_BUILD:-build}
if [ ! -x "$linux/rezed" ]; then
  cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux" -j "$(nproc)" --target rezed >/dev/null
fi
linux=$(cd "$linux" && pwd)
if [ ! -f build-windows/rezed.exe ]; then
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-windows -j "$(nproc)" --target rezed >/dev/null
fi
rezed_exe=$root/build-windows/rezed.exe

scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows-first-run.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# Nothing of the user's: Wine keeps its caches and menus under HOME and the
# XDG folders.
export HOME=$scratch/home
mkdir "$HOME"
unset XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

lin=$scratch/lin
win=$scratch/win
mkdir "$lin" "$win"
cp examples/demo.mid "$lin/曲.mid"
cp examples/demo.mid examples/GM.BNK examples/*.rules "$lin/"
cp -a "$lin/." "$win/"

. tests/wine_prefix.sh
wine_prefix_create "$scratch/wine" || exit 1
echo "windows_first_run: the new prefix was set up in $wine_prefix_seconds s"

# compare LABEL NAME: the runs of the two builds, saved as NAME.{out,err,status}
# in each folder, and the .ROL files they wrote.
compare() {
  local label=$1 name=$2 rol=$3 stream
  for stream in out err status; do
    if ! cmp -s "$lin/$name.$stream" <(tr -d '\r' <"$win/$name.$stream"); then
      fail "$label: the $stream differs (< Linux, > Windows)"
      diff "$lin/$name.$stream" <(tr -d '\r' <"$win/$name.$stream") | head -10 || true
    fi
  done
  if [ ! -f "$win/$rol" ]; then
    fail "$label: no $rol was written"
  elif ! cmp -s "$lin/$rol" "$win/$rol"; then
    fail "$label: the two builds wrote different $rol"
  fi
}
# convert NAME SONG RULES: one conversion by each build.
convert() {
  local name=$1 status=0
  shift
  (cd "$lin" && "$linux/rezed" "$@" </dev/null >"$name.out" 2>"$name.err") || status=$?
  echo $status >"$lin/$name.status"
  status=0
  (cd "$win" && timeout "${WINDOWS_TIME_LIMIT:-180}" wine "$rezed_exe" "$@" </dev/null >"$name.out" 2>"$name.err") ||
    status=$?
  echo $status >"$win/$name.status"
}

# The first program that runs in the prefix.
convert first 曲.mid demo.rules
compare "the first run, rezed 曲.mid demo.rules" first 曲.rol
[ "$(cat "$win/first.status")" = 0 ] || fail "the first run: status $(cat "$win/first.status")"

# Then several at once, each song in a folder of its own.
for i in 1 2 3 4 5 6 7 8; do
  for folder in "$lin" "$win"; do
    mkdir "$folder/$i"
    cp "$folder/demo.mid" "$folder/$i/"
  done
done
rules=(demo.rules gm-percussion.rules gm-melodic.rules)
for i in 1 2 3 4 5 6 7 8; do
  convert "run$i" "$i/demo.mid" "${rules[$((i % 3))]}" &
done
wait
for i in 1 2 3 4 5 6 7 8; do
  compare "run $i at once, rezed $i/demo.mid ${rules[$((i % 3))]}" "run$i" "$i/demo.rol"
done

if [ "$failures" -gt 0 ]; then
  echo "windows_first_run: $failures failures"
  exit 1
fi
echo "windows_first_run: the first run and 8 runs at once in a new prefix passed"
