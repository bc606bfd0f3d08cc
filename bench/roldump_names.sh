#!/usr/bin/env bash
# Times roldump on a .ROL file of 359997 instrument events, every name
# another (11 voices of 32727 events, 5 MB): the text form and the
# picture, whose legend holds every name.
#   ROLDUMP  the roldump to measure (default build/roldump)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
roldump=${ROLDUMP:-$repo/build/roldump}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/names.rol" <<'PY'
import struct, sys
def le16(v): return struct.pack('<h', v)
header = bytearray(201)
header[2:4] = le16(4)
header[44:46] = le16(12)
header[53] = 1
header[197:201] = struct.pack('<f', 120.0)
parts = [bytes(header), le16(1), le16(0), struct.pack('<f', 1.0)]
k = 0
for v in range(11):
    parts += [b'\0' * 15, le16(24), le16(60), le16(24), b'\0' * 15, le16(32727)]
    for i in range(32727):
        parts.append(le16(i // 1000) + ('n%07d' % k).encode() + b'\0' * 4)
        k += 1
    parts += [b'\0' * 15, le16(1), le16(0), struct.pack('<f', 0.75)]
    parts += [b'\0' * 15, le16(1), le16(0), struct.pack('<f', 1.0)]
open(sys.argv[1], 'wb').write(b''.join(parts))
PY
echo "$(stat -c %s "$work/names.rol") bytes, 359997 instrument names"
for mode in text svg; do
  args=("$work/names.rol")
  [ "$mode" = svg ] && args=(--svg "$work/names.svg" "$work/names.rol")
  start=$(date +%s.%N)
  "$roldump" "${args[@]}" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v m="$mode" 'BEGIN { printf "%s: %.3f s\n", m, e - s }'
done
