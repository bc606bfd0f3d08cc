#!/usr/bin/env bash
# The web page's tests as ctest runs them, each skipped (status 77, with
# its reason) where a tool it needs is missing:
#   run.sh build FOLDER                  builds the page (web/build.sh)
#   run.sh page FOLDER ROLDUMP ARTEFACTS PLAYER_STREAM BNKTOOL ZURIRU REZED
#                                         SHARED_DATA
#                                         the page in chromium (page_test.mjs)
#   run.sh firefox FOLDER ROLDUMP ARTEFACTS PLAYER_STREAM BNKTOOL ZURIRU REZED
#                                         SHARED_DATA
#                                         the same in Firefox
#   run.sh emulator FOLDER                the emulator alone, fetched into
#                                         FOLDER (opl_stream_test.mjs)
#   run.sh nuked FOLDER NUKED_RENDER      the emulator in FOLDER against
#                                         Nuked OPL3 (opl3_vs_nuked.mjs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
skip() { echo "skipped: $*"; exit 77; }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is missing (.ci/deps --tests installs it)"
  done
}
folder=$2
case $1 in
  build)
    need emcmake emcc node npm
    exec "$root/web/build.sh" "$folder" ;;
  page)
    need node chromium
    [ -f "$folder/index.html" ] && [ -f "$folder/tools.wasm" ] || skip "the page was not built into $folder"
    exec node "$here/page_test.mjs" --web "$folder" --roldump "$3" --browser chromium \
      --program "$(command -v chromium)" --artifacts "$4" --player-stream "$5" --bnktool "$6" \
      --zuriru "$7" --rezed "$8" --shared-data "$9" ;;
  firefox)
    need node
    firefox=$(command -v firefox-esr || command -v firefox) || skip "Firefox is missing (.ci/deps --tests installs firefox-esr)"
    # Firefox is driven through WebDriver BiDi, a WebSocket: node 20 has
    # one behind this flag, node 22 by default.
    node --experimental-websocket -e "typeof WebSocket === 'function' || process.exit(1)" 2>/dev/null ||
      skip "this node has no WebSocket client (node 20 or newer has)"
    [ -f "$folder/index.html" ] && [ -f "$folder/tools.wasm" ] || skip "the page was not built into $folder"
    exec node --experimental-websocket "$here/page_test.mjs" --web "$folder" --roldump "$3" --browser firefox \
      --program "$firefox" --artifacts "$4" --player-stream "$5" --bnktool "$6" \
      --zuriru "$7" --rezed "$8" --shared-data "$9" ;;
  emulator)
    need node npm
    "$root/web/fetch_opl3.sh" "$folder" "$folder-npm"
    OPL3_JS="$folder/opl3.js" exec node --test "$here/opl_stream_test.mjs" ;;
  nuked)
    need node
    [ -x "$3" ] || skip "no Nuked OPL3 renderer: libadplug-dev is missing"
    [ -f "$folder/opl3.js" ] || skip "the emulator was not fetched into $folder"
    exec node "$here/opl3_vs_nuked.mjs" "$folder/opl3.js" "$3" "$folder-nuked" ;;
  *)
    echo "run.sh: unknown step $1" >&2
    exit 2 ;;
esac
