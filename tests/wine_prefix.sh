# Sourced by the Windows checks (tests/windows_crosscheck.sh,
# tests/windows_first_run.sh): the Wine prefix they run the programs in.
#
# wine_prefix_create FOLDER
#   Makes a new 64-bit Wine prefix in FOLDER (which must not exist yet),
#   exported as WINEPREFIX with the settings every Windows run uses, and
#   waits until it has settled: `wineboot --init` returns while the services
#   and devices it started still set up the prefix, and the registry reaches
#   system.reg only when the last of them has ended and the server with
#   them (`wineserver -w`). A program started before that races the set-up;
#   on a machine where Wine never ran, the first one failed. Then starts one
#   persistent server for the runs that follow. Status 1, with what Wine
#   printed, when the prefix cannot be made or does not settle within
#   WINE_SETTLE_LIMIT seconds (300 by default). Sets wine_prefix_seconds to the
#   time the set-up took.
wine_prefix_create() {
  local folder=$1 started log
  started=$(date +%s.%N)
  export WINEPREFIX=$folder WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  # No display: Wine's console programs need none, and nothing may open one.
  unset DISPLAY WAYLAND_DISPLAY
  if [ -e "$WINEPREFIX" ]; then
    echo "wine_prefix_create: $WINEPREFIX exists already"
    return 1
  fi
  log=$(wine wineboot --init 2>&1) || {
    echo "$log"
    echo "wine_prefix_create: wineboot --init failed in $WINEPREFIX"
    return 1
  }
  if ! timeout "${WINE_SETTLE_LIMIT:-300}" wineserver -w; then
    echo "wine_prefix_create: Wine did not end within ${WINE_SETTLE_LIMIT:-300} s of wineboot --init"
    return 1
  fi
  local file
  for file in system.reg user.reg drive_c/windows/system32/kernel32.dll; do
    if [ ! -f "$WINEPREFIX/$file" ]; then
      echo "$log"
      echo "wine_prefix_create: the new prefix lacks $file once Wine has ended"
      return 1
    fi
  done
  wineserver -p
  wine_prefix_seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
}
