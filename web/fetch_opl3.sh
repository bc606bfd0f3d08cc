#!/usr/bin/env bash
# Puts the OPL emulator of the page, the npm package opl3 at the version
# pinned below, into OUT as an ES module (opl3.js) with its licence note.
# The package comes from the npm registry through npm itself and is kept
# in CACHE, so a second build needs no network; its archive must have the
# pinned checksum. Only lib/opl3.js, the emulator, is taken: the rest of
# the package (its command-line player and converters) and its
# dependencies are not needed.
#   web/fetch_opl3.sh OUT CACHE
set -euo pipefail
out=$1 cache=$2
version=0.4.3
integrity=sha512-u16c5CcIKV8rQy8e8I1Kftl572pJwfhU6G3fcK9hp0Omu/zwa8hZ2PxB+SpnZUjhGtSIbbMZ2Xpu/8vJ8+QkSw==
archive=$cache/opl3-$version.tgz
mkdir -p "$out" "$cache"
checksum() { echo "sha512-$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }
if [ ! -f "$archive" ] || [ "$(checksum "$archive")" != "$integrity" ]; then
  rm -f "$archive"
  command -v npm >/dev/null || { echo "web/fetch_opl3.sh: npm is missing (.ci/deps --tests installs it)" >&2; exit 1; }
  (cd "$cache" && npm pack --silent "opl3@$version" >/dev/null)
fi
if [ "$(checksum "$archive")" != "$integrity" ]; then
  echo "web/fetch_opl3.sh: $archive does not have the checksum of opl3 $version" >&2
  exit 1
fi
source=$(tar -xzOf "$archive" package/lib/opl3.js | python3 "$(dirname "$0")/opl3_mixing.py")
# The emulator is a CommonJS file that asks for two helpers: util.inherits
# (prototype chains) and extend (copy the methods onto a prototype). The
# wrapper gives it both and exports what it exports.
{
  echo "// opl3 $version from the npm registry (MIT licence, see opl3-LICENSE.txt): its"
  echo "// lib/opl3.js, its mixing corrected by web/opl3_mixing.py, between a CommonJS"
  echo "// shim and an ES module export."
  echo "const module = { exports: {} };"
  echo "const require = (name) => {"
  echo "  if (name === 'util') return { inherits(child, parent) { child.super_ = parent; Object.setPrototypeOf(child.prototype, parent.prototype); } };"
  echo "  if (name === 'extend') return Object.assign;"
  echo "  throw new Error('opl3: no module ' + name);"
  echo "};"
  printf '%s\n' "$source"
  echo "export default module.exports;"
} > "$out/opl3.js.part"
mv "$out/opl3.js.part" "$out/opl3.js"
{
  echo "The OPL3 emulator in opl3.js is the npm package opl3 $version,"
  echo "\"ported from Yamaha YMF262 (OPL3) Emulator by Robson Cozendey\","
  echo "published under the MIT licence (its package.json: \"license\": \"MIT\"),"
  echo "with three lines of its mixing corrected by this project's web/opl3_mixing.py."
  echo
  tar -xzOf "$archive" package/package.json | grep -E '"(name|version|license|author)"' || true
} > "$out/opl3-LICENSE.txt"
