#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 in build-windows/ and runs them
# under Wine beside the Linux build (build/, or LINUX_BUILD=...) on the same
# files: the examples, real songs from Debian's music packages, every bank,
# and the cases where Windows paths and file systems differ. Standard output
# and standard error must be equal once the CRs of Windows' text mode are
# removed, the exit statuses equal, and every written file the same bytes.
# Skips (status 0) when the cross compiler or Wine is missing. The songs
# are converted by WINDOWS_JOBS jobs at once (at most 8 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s.%N)

cross=x86_64-w64-mingw32
if ! command -v $cross-g++-posix >/dev/null || ! command -v wine >/dev/null ||
  ! command -v wineserver >/dev/null; then
  echo "windows_crosscheck: skipped: $cross-g++-posix, wine or wineserver is missing"
  exit 0
fi

linux=${LINUX_BUILD:-build}
if [ ! -x "$linux/rezed" ] || [ ! -x "$linux/zuriru" ] || [ ! -f "$linux/roldump" ]; then
  cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux" -j "$(nproc)" --target rezed zuriru roldump >/dev/null
fi
linux=$(cd "$linux" && pwd)

# Failures and Windows runs are counted in files: the songs are converted
# by several jobs at once.
counts=$(mktemp -d "${TMPDIR:-/tmp}/windows-crosscheck-counts.XXXXXX")
trap 'rm -rf "$counts"' EXIT
fail() {
  echo "FAIL: $*"
  echo "$*" >>"$counts/failures"
}

# --- The build: warning-free, static, stripped, manifest embedded. ---------
windows=$root/build-windows
configure_log=$(cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release 2>&1) || {
  echo "$configure_log"
  echo "FAIL: configuring the Windows build failed"
  exit 1
}
build_log=$(cmake --build build-windows -j "$(nproc)" --clean-first 2>&1) || {
  echo "$build_log"
  echo "FAIL: the Windows build failed"
  exit 1
}
if grep -q 'warning:' <<<"$build_log"; then
  grep -A3 'warning:' <<<"$build_log" | head -40
  fail "the Windows build has warnings"
fi
programs=(rezed.exe zuriru.exe roldump.exe)
for program in "${programs[@]}"; do
  exe=$windows/$program
  imports=$($cross-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
  [ "$imports" = "KERNEL32.DLL MSVCRT.DLL " ] || fail "$program imports $imports"
  symbols=$($cross-objdump -t "$exe" | grep -c '^\[' || true)
  [ "$symbols" -eq 0 ] || fail "$program is not stripped ($symbols symbols)"
  for setting in '<activeCodePage[^>]*>UTF-8</activeCodePage>' '<longPathAware[^>]*>true</longPathAware>'; do
    grep -qa "$setting" "$exe" || fail "$program: the manifest lacks $setting"
  done
done

built=$(date +%s.%N)

# --- One Wine server for the whole check, in a prefix of its own. ----------
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows-crosscheck.XXXXXX")
export HOME=${HOME:-$scratch}
# A Windows program that hangs (as on a device it opened) is stopped; the
# limit leaves room for a slow first start on a machine under full load.
time_limit=${WINDOWS_TIME_LIMIT:-180}
cleanup() {
  wineserver -k 2>/dev/null || true
  chmod -R u+w "$scratch" 2>/dev/null || true
  rm -rf "$scratch" "$counts"
}
trap cleanup EXIT
. tests/wine_prefix.sh
wine_prefix_create "$scratch/wine" || {
  echo "FAIL: no Wine prefix"
  exit 1
}
wineserver_started=$(date +%s.%N)

# The Windows halves of common/ on their own, with the manifest of the
# programs.
units_log=$($cross-windres -I windows windows/tools.rc -O coff -o "$scratch/units_manifest.o" 2>&1 &&
  $cross-g++-posix -std=c++17 -Wall -Wextra -Wpedantic -O2 -static -s -I. tests/windows_units.cpp \
    common/path_split.cpp common/device_name.cpp common/file_identity.cpp common/replace_file.cpp \
    common/output_files.cpp common/temporary_file.cpp \
    "$scratch/units_manifest.o" -o "$scratch/windows_units.exe" 2>&1) || fail "tests/windows_units.cpp does not build"
if [ -n "$units_log" ]; then
  echo "$units_log" | head -20
  fail "tests/windows_units.cpp: the compiler complains"
fi
if [ -f "$scratch/windows_units.exe" ]; then
  mkdir -p "$scratch/units"
  (cd "$scratch/units" && timeout "$time_limit" wine ../windows_units.exe </dev/null) || fail "tests/windows_units.cpp"
fi

# Two folders with the same files: the Linux programs run in lin/, the
# Windows programs in win/, with the same arguments.
lin=$scratch/lin
win=$scratch/win
mkdir -p "$lin" "$win"
cp examples/demo.mid examples/GM.BNK examples/*.rules "$lin/"
rule_files=(gm-melodic.rules gm-percussion.rules)

# Real songs: every second one of OpenTTD's, all of Planet Blupi's, every
# fourth of MMA's examples, in the packages' own order.
songs=()
pick() {
  local step=$1 n=0 file
  shift
  while IFS= read -r file; do
    [ $((n % step)) -eq 0 ] && songs+=("$file")
    n=$((n + 1))
  done < <(dpkg -L "$@" 2>/dev/null | grep -i '\.mid$' | sort)
}
pick 2 openttd-openmsx
pick 1 planetblupi-music-midi
pick 4 mma
song_paths=()
for i in "${!songs[@]}"; do
  folder=$(printf 'songs/%02d' "$i")
  mkdir -p "$lin/$folder"
  cp "${songs[$i]}" "$lin/$folder/"
  song_paths+=("$folder/$(basename "${songs[$i]}")")
done
if [ ${#song_paths[@]} -lt 40 ]; then
  echo "windows_crosscheck: only ${#song_paths[@]} real songs (openttd-openmsx, planetblupi-music-midi, mma)"
fi

# Banks: the project's own and the real ones of the shared sample folder.
banks=(GM.BNK)
shared_data=$root/../shared/data
if [ -d "$shared_data" ]; then
  for bank in "$shared_data"/*.[bB][nN][kK]; do
    [ -f "$bank" ] || continue
    cp "$bank" "$lin/"
    banks+=("$(basename "$bank")")
  done
else
  echo "windows_crosscheck: no $shared_data: its real banks and HIP_D.ROL are not compared"
fi
cp -a "$lin/." "$win/"

# The programs of the two builds, by name.
declare -A linux_program=([rezed]=$linux/rezed [zuriru]=$linux/zuriru [roldump]=$linux/roldump
  [bnktool]=$linux/bnktool)
declare -A windows_program=([rezed]=$windows/rezed.exe [zuriru]=$windows/zuriru.exe
  [roldump]=$windows/roldump.exe [bnktool]=$windows/bnktool.exe)

# run_linux/run_windows PROGRAM ARGUMENTS...: runs the program in its
# build's folder; what it printed and its status go to $out.
out=$scratch/out/main
mkdir -p "$out"
run_linux() {
  local program=$1 status=0
  shift
  (cd "$lin" && "${linux_program[$program]}" "$@" </dev/null >"$out/lin.out" 2>"$out/lin.err") || status=$?
  echo $status >"$out/lin.status"
}
run_windows() {
  local program=$1 status=0
  shift
  (cd "$win" && timeout "$time_limit" wine "${windows_program[$program]}" "$@" </dev/null >"$out/win.raw.out" 2>"$out/win.raw.err") ||
    status=$?
  echo $status >"$out/win.status"
  tr -d '\r' <"$out/win.raw.out" >"$out/win.out"
  tr -d '\r' <"$out/win.raw.err" >"$out/win.err"
  echo >>"$counts/runs"
}
same_run() {
  local label=$1 stream
  for stream in out err status; do
    if ! cmp -s "$out/lin.$stream" "$out/win.$stream"; then
      fail "$label: the $stream differs (< Linux, > Windows)"
      diff "$out/lin.$stream" "$out/win.$stream" | head -20 || true
    fi
  done
}
# run_both LABEL PROGRAM ARGUMENTS...
run_both() {
  local label=$1
  shift
  run_linux "$@"
  run_windows "$@"
  same_run "$label"
}
same_bytes() {
  local label=$1 file=$2
  if [ ! -f "$lin/$file" ] && [ ! -f "$win/$file" ]; then return; fi
  cmp -s "$lin/$file" "$win/$file" || fail "$label: the two builds wrote different $file"
}
# The name rezed gives the song's .ROL file.
rol_of() {
  local name=${1##*/}
  case $name in
    *.*) echo "${1%.*}.rol" ;;
    *) echo "$1.rol" ;;
  esac
}

# --- Conversions: every song without and with the example rule files, and
# roldump on every result. --------------------------------------------------
convert() {
  local song=$1 rules=${2:-} rol kept
  rol=$(rol_of "$song")
  rm -f "$lin/$rol" "$win/$rol"
  run_both "rezed $song $rules" rezed "$song" ${rules:+"$rules"}
  same_bytes "rezed $song $rules" "$rol"
  if [ -f "$lin/$rol" ] && [ -f "$win/$rol" ]; then
    kept="$rol.${rules:-none}.rol"
    cp "$lin/$rol" "$lin/$kept"
    cp "$win/$rol" "$win/$kept"
    run_both "roldump $kept" roldump "$kept"
  fi
}
for rules in "" demo.rules "${rule_files[@]}"; do convert demo.mid "$rules"; done
# Each song in a folder of its own, several at once under the one server.
parallel=${WINDOWS_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
for i in "${!song_paths[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  (
    out=$scratch/out/$i
    mkdir -p "$out"
    for rules in "" "${rule_files[@]}"; do convert "${song_paths[$i]}" "$rules"; done
  ) &
done
wait
# Songs cut short, and a file that is no MIDI file: the reader's messages.
for i in 0 20 40; do
  [ "$i" -lt ${#song_paths[@]} ] || continue
  size=$(stat -c %s "$lin/${song_paths[$i]}")
  head -c $((size / 2)) "$lin/${song_paths[$i]}" >"$lin/cut$i.mid"
  cp "$lin/cut$i.mid" "$win/cut$i.mid"
  convert "cut$i.mid"
done
convert GM.BNK demo.rules

# --- zuriru on every bank. ---------------------------------------------------
for bank in "${banks[@]}"; do run_both "zuriru $bank" zuriru "$bank"; done
# A song cut short (its message counts bytes with %zu), and the real .ROL
# song of the shared sample folder.
head -c 1183 "$lin/demo.rol.demo.rules.rol" >"$lin/broken.rol"
cp "$lin/broken.rol" "$win/broken.rol"
run_both "roldump broken.rol" roldump broken.rol
if [ -f "$shared_data/HIP_D.ROL" ]; then
  cp "$shared_data/HIP_D.ROL" "$lin/" && cp "$shared_data/HIP_D.ROL" "$win/"
  run_both "roldump HIP_D.ROL" roldump HIP_D.ROL
fi
# The piano roll of the example song, a file written in binary as well.
run_both "roldump --svg" roldump --svg demo-roll.svg demo.rol.demo.rules.rol
same_bytes "roldump --svg" demo-roll.svg

# --- Where Windows differs. -------------------------------------------------
# The same song twice: the second conversion replaces the first.
for round in 1 2; do
  run_both "rezed demo.mid demo.rules, conversion $round" rezed demo.mid demo.rules
  same_bytes "conversion $round" demo.rol
done

# Standard output and error in text mode: every line ends in CR LF, and no
# line of the file written is touched (checked above: the same bytes).
for stream in out err; do
  lines=$(wc -l <"$out/win.raw.$stream")
  crlf_lines=$(grep -c $'\r$' "$out/win.raw.$stream" || true)
  if [ "$lines" -eq 0 ] || [ "$crlf_lines" -ne "$lines" ]; then
    fail "standard $stream: $crlf_lines of $lines lines end in CR LF"
  fi
done

# A read-only target is replaced as well, and stays read-only on Windows.
chmod a-w "$lin/demo.rol" "$win/demo.rol"
run_both "rezed over a read-only demo.rol" rezed demo.mid demo.rules
same_bytes "rezed over a read-only demo.rol" demo.rol
if [ -n "$(find "$win/demo.rol" -perm /222)" ]; then
  fail "the replaced read-only demo.rol lost its read-only attribute"
fi
chmod u+w "$lin/demo.rol" "$win/demo.rol"

# A rule file as Notepad saves it, with CR LF line ends: text mode reads
# it on Windows, the rule reader itself on Linux.
sed 's/$/\r/' examples/gm-percussion.rules >"$lin/notepad.rules"
cp "$lin/notepad.rules" "$win/notepad.rules"
convert demo.mid notepad.rules

# A name outside the ANSI code page, and a path longer than 260 characters.
long=$(printf 'folder-of-a-long-name-%02d/' 1 2 3 4 5 6 7 8 9 10 11 12)song.mid
for song in 曲.mid "$long"; do
  mkdir -p "$lin/$(dirname "$song")" "$win/$(dirname "$song")"
  cp examples/demo.mid "$lin/$song"
  cp examples/demo.mid "$win/$song"
  convert "$song" demo.rules
done
if [ ! -f "$win/曲.rol" ]; then fail "no 曲.rol was written"; fi

# A C:\... path with backslashes, from a current folder on another drive
# and file system when there is one: the temporary file must be made beside
# the target, or the move to its place would cross drives.
music=$WINEPREFIX/drive_c/music
mkdir -p "$music" "$lin/music"
cp examples/demo.mid examples/demo.rules "$music/"
cp examples/demo.mid examples/demo.rules "$lin/music/"
other=$win
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$music")" ]; then
  other=$(mktemp -d /dev/shm/windows-crosscheck.XXXXXX)
  cp "$win/GM.BNK" "$other/"
  ln -s "$other" "$WINEPREFIX/dosdevices/d:"
fi
run_linux rezed music/demo.mid music/demo.rules
status=0
(cd "$other" && timeout "$time_limit" wine "${windows_program[rezed]}" 'C:\music\demo.mid' 'C:\music\demo.rules' </dev/null \
  >"$out/win.raw.out" 2>"$out/win.raw.err") || status=$?
echo $status >"$out/win.status"
sed 's/\r$//; s|C:\\music\\|music/|g' "$out/win.raw.out" >"$out/win.out"
sed 's/\r$//; s|C:\\music\\|music/|g' "$out/win.raw.err" >"$out/win.err"
same_run 'rezed C:\music\demo.mid C:\music\demo.rules'
cmp -s "$lin/music/demo.rol" "$music/demo.rol" || fail 'C:\music\demo.rol differs or is missing'
# roldump names the MIDI file's conductor track after the song's file name
# alone, whatever the separators of its folder.
run_linux roldump --midi music/back.mid music/demo.rol
(cd "$other" && timeout "$time_limit" wine "${windows_program[roldump]}" --midi 'C:\music\back.mid' \
  'C:\music\demo.rol' </dev/null >/dev/null 2>&1) || fail 'roldump --midi C:\music\back.mid: status'
cmp -s "$lin/music/back.mid" "$music/back.mid" || fail 'C:\music\back.mid differs or is missing'
# An instrument without a name of its own is named after its file alone.
{ printf 'SBI\032'; head -c 32 /dev/zero; printf '\001\002\077\020\360\360\360\360\001\000\016'; head -c 5 /dev/zero; } >"$music/lead.sbi"
cp "$music/lead.sbi" "$lin/music/"
run_linux bnktool import music/lead.sbi -o music/lead.bnk
(cd "$other" && timeout "$time_limit" wine "${windows_program[bnktool]}" import 'C:\music\lead.sbi' \
  -o 'C:\music\lead.bnk' </dev/null >/dev/null 2>&1) || fail 'bnktool import C:\music\lead.sbi: status'
cmp -s "$lin/music/lead.bnk" "$music/lead.bnk" || fail 'C:\music\lead.bnk differs or is missing'
leftovers=$(find "$music" "$other" -name '.rezed-*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "temporary files left behind"
if [ "$other" != "$win" ]; then
  rm -f "$WINEPREFIX/dosdevices/d:"
  rm -rf "$other"
fi

# DOS device names are refused with the message for a file that cannot be
# opened, though a file of that name lies in the folder.
cp examples/demo.mid "$win/aux.mid"
cp examples/demo.mid "$win/nul"
cp examples/demo.rules "$win/prn.rules"
cp examples/GM.BNK "$win/com1.bnk"
cp "$win/demo.rol" "$win/CON.rol"
printf 'bankfile lpt1.bnk\n' >"$win/bank-on-lpt1.rules"
cp examples/GM.BNK "$win/lpt1.bnk"
refused() {
  local label=$1 expected_err=$2
  shift 2
  run_windows "$@"
  printf '%b' "$expected_err" >"$out/expected.err"
  cmp -s "$out/expected.err" "$out/win.err" || {
    fail "$label: standard error"
    diff "$out/expected.err" "$out/win.err" | head -5 || true
  }
  [ "$(cat "$out/win.status")" = 1 ] || fail "$label: status $(cat "$out/win.status")"
}
# The banners name the version that the Linux build reports.
version=$("$linux/rezed" --version | sed 's/.* version //')
rezed_banner="REZED version $version\n" zuriru_banner="ZURIRU version $version\n"
refused "rezed aux.mid" "${rezed_banner}Error: Can't open MIDI file aux.mid.\n" rezed aux.mid
refused "rezed NUL" "${rezed_banner}Error: Can't open MIDI file nul.\n" rezed nul
refused "rezed demo.mid prn.rules" "${rezed_banner}Error: Can't open rule file prn.rules.\n" \
  rezed demo.mid prn.rules
refused "rezed demo.mid bank-on-lpt1.rules" \
  "${rezed_banner}Cannot open bank file: LPT1.BNK\n" rezed demo.mid bank-on-lpt1.rules
refused "zuriru com1.bnk" "${zuriru_banner}Cannot open file: com1.bnk\n" zuriru com1.bnk
refused "roldump CON.rol" 'roldump: cannot open CON.rol\n' roldump CON.rol
# There is no libadplug for the Windows build: roldump answers --wav with a
# message, before it reads anything, and writes nothing.
refused "roldump --wav" \
  'roldump: --wav: this roldump was built without libadplug, whose OPL emulator sounds the song\n' \
  roldump --wav demo.wav --bank GM.BNK demo.rol
if [ -e "$win/demo.wav" ]; then fail "roldump --wav wrote demo.wav"; fi
if [ -f "$win/aux.rol" ]; then fail "rezed aux.mid wrote aux.rol"; fi

# Binary and byte-exact outputs on standard output: the same bytes as on
# Linux, without a CR before any LF (text mode would add them).
raw_same() {
  local label=$1
  shift
  run_linux "$@"
  run_windows "$@"
  cp "$out/win.raw.out" "$out/win.out"
  same_run "$label"
}
raw_same "roldump --midi -" roldump --midi - demo.rol.demo.rules.rol
raw_same "roldump --svg -" roldump --svg - demo.rol.demo.rules.rol
raw_same "roldump --rules-out -" roldump --midi back.mid --rules-out - demo.rol.demo.rules.rol
same_bytes "roldump --rules-out -" back.mid
raw_same "bnktool dump" bnktool dump GM.BNK
raw_same "bnktool dump -o -" bnktool dump GM.BNK -o -
run_both "bnktool dump -o gm.txt" bnktool dump GM.BNK -o gm.txt
same_bytes "bnktool dump -o gm.txt" gm.txt
raw_same "bnktool build -o -" bnktool build gm.txt -o -
cmp -s "$out/win.raw.out" examples/GM.BNK || fail "bnktool build gm.txt -o - is not GM.BNK"

# Two outputs that Windows takes for one file, though neither exists: the
# same name in another case or spelling. Linux writes two files.
{ printf '#OPL_II#'; head -c $((175 * 68)) /dev/zero; } >"$win/zero.op2"
refused "roldump a.mid, A.MID" 'roldump: the MIDI file and the rule file would both be a.mid\n' \
  roldump --midi a.mid --rules-out A.MID demo.rol
refused "bnktool out.bnk, OUT.BNK" 'bnktool: OUT.BNK is named for both the bank and the rule file\n' \
  bnktool import zero.op2 -o out.bnk --gm-rules OUT.BNK
refused 'bnktool x.bnk, .\x.bnk' 'bnktool: .\\x.bnk is named for both the bank and the rule file\n' \
  bnktool import zero.op2 -o x.bnk --gm-rules '.\x.bnk'
for file in a.mid A.MID out.bnk x.bnk; do
  if [ -e "$win/$file" ]; then fail "a refused run wrote $file"; fi
done

# The bank's name in another case: Linux finds it under the upper-case name
# the rule file's line gives, Windows whatever case the file has.
sed 's/^bankfile GM.BNK/bankfile Gm.Bnk/' examples/demo.rules >"$lin/case.rules"
cp "$lin/case.rules" "$win/case.rules"
mv "$win/GM.BNK" "$win/gm.bnk"
run_both "rezed demo.mid case.rules" rezed demo.mid case.rules
same_bytes "rezed demo.mid case.rules" demo.rol
cp "$lin/GM.BNK" "$lin/gM.bNk"
run_both "zuriru gM.bNk" zuriru gM.bNk
mv "$win/gm.bnk" "$win/GM.BNK"
# The standard bank as it usually lies, in lower case, the name that
# gm-standard.rules gives it. Windows opens it by the upper-case name,
# tried first, and prints that name; on Linux a copy under that name
# makes the same run.
if [ -f "$win/standard.bnk" ]; then
  cp "$lin/standard.bnk" "$lin/STANDARD.BNK"
  convert demo.mid gm-standard.rules
fi

# --- The zip: the programs, examples, manuals and README, ready to run. -----
zip_file=$(windows/package.sh "$root/build-windows")
unpacked=$scratch/unpacked
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip_file")
package=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
for file in rezed.exe zuriru.exe roldump.exe README.txt LICENSE.txt manuals/rezed.txt manuals/zuriru.txt \
  manuals/roldump.txt examples/GM.BNK examples/demo.mid examples/demo.rules \
  examples/gm-melodic.rules examples/gm-percussion.rules examples/gm-standard.rules; do
  [ -f "$package/$file" ] || fail "the zip lacks $file"
done
if [ -f "$package/README.txt" ] && ! grep -q $'\r$' "$package/README.txt"; then
  fail "the zip's README.txt has no CR LF line ends"
fi
if [ -f "$package/LICENSE.txt" ] && ! cmp -s <(tr -d '\r' <"$package/LICENSE.txt") LICENSE; then
  fail "the zip's LICENSE.txt is not LICENSE"
fi
if grep -lq $'\b' "$package"/manuals/*.txt 2>/dev/null; then fail "the zip's manuals hold backspaces"; fi
cmp -s "$package/rezed.exe" "$root/build-windows/rezed.exe" || fail "the zip's rezed.exe is not the build's"
# The example of its README, run from the unpacked folder.
status=0
(cd "$package/examples" && timeout "$time_limit" wine ../rezed.exe demo.mid demo.rules </dev/null \
  >"$out/win.raw.out" 2>"$out/win.raw.err") || status=$?
[ "$status" = 0 ] || fail "rezed.exe of the zip: status $status"
cmp -s "$package/examples/demo.rol" "$lin/demo.rol.demo.rules.rol" || fail "rezed.exe of the zip wrote another demo.rol"

ended=$(date +%s.%N)
touch "$counts/runs" "$counts/failures"
windows_runs=$(wc -l <"$counts/runs")
failures=$(wc -l <"$counts/failures")
awk -v a="$started" -v w="$built" -v b="$wineserver_started" -v c="$ended" -v n="$windows_runs" \
  -v s="${#song_paths[@]}" 'BEGIN {
  printf "windows_crosscheck: %d real songs, %d runs of the Windows programs\n", s, n
  printf "windows_crosscheck: %.1f s: build %.1f s, Wine prefix %.1f s, runs %.1f s\n", c - a, w - a, b - w, c - b }'
if [ "$failures" -gt 0 ]; then
  echo "windows_crosscheck: $failures failures"
  exit 1
fi
echo "windows_crosscheck: all checks passed"
