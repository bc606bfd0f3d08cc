#!/usr/bin/env bash
# Builds the web page into a folder (default build/web) that any static
# file server serves: the page's files, the WebAssembly module compiled
# by emscripten from the project's C++ (web/CMakeLists.txt), the shipped
# rule files, bank and example song, and the OPL emulator
# (web/fetch_opl3.sh). Its build folder and the emulator's package are
# kept beside it, in FOLDER-parts.
#   web/build.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/web}")
parts=$out-parts
for tool in emcmake emcc node npm python3 openssl; do
  command -v "$tool" >/dev/null ||
    { echo "web/build.sh: $tool is missing (.ci/deps --tests installs what the page needs)" >&2; exit 1; }
done
# Debian's emscripten runs its optimizer under node with the JavaScript
# packages of /usr/share/nodejs, which a node from elsewhere does not search.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S "$root/web" -B "$parts/wasm" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$parts/wasm" -j "${WEB_JOBS:-4}"

rm -rf "$out.new"
mkdir -p "$out.new/examples"
cp "$root"/web/page/*.html "$root"/web/page/*.css "$root"/web/page/*.js "$out.new/"
cp "$parts/wasm/tools.mjs" "$parts/wasm/tools.wasm" "$out.new/"
cp "$root"/examples/gm-melodic.rules "$root"/examples/gm-percussion.rules \
   "$root"/examples/gm-standard.rules "$root"/examples/GM.BNK "$root"/examples/demo.mid "$out.new/examples/"
"$root/web/fetch_opl3.sh" "$out.new/vendor" "$parts/npm"
rm -rf "$out"
mv "$out.new" "$out"
echo "web/build.sh: the page is in $out (serve it with: python3 -m http.server -d $out)"
