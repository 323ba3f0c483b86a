#!/usr/bin/env bash
# A track whose file name is not UTF-8 (Latin-1 bytes, as old drives carry) is opened by its real
# bytes: --load puts it on deck A, "sesion.json" stores it in a well-formed form that reads back to
# the same bytes, and a plain restart brings the same file back onto the deck.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
XVFB=(x_run 1920x1080x24)
cd "$WORK"

# "Café ñu.wav" in Latin-1: the bytes 0xE9 and 0xF1 alone are not UTF-8.
NAME="$(printf 'Caf\xe9 \xf1u.wav')"
python3 - "$NAME" <<'PY'
import array, math, os, sys, wave
n = 44100 * 20
pcm = array.array('h', (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(n) for _ in (0, 1)))
with open(os.fsencode(sys.argv[1]), 'wb') as f, wave.open(f, 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(pcm.tobytes())
PY

# Deck A's path bytes on the first line of a state dump.
dumped_path() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().split(b"\r\n")[0].split(b" | ")[1].hex())' "$1"; }
want="$(printf '%s' "$WORK/$NAME" | od -An -tx1 | tr -d ' \n')"

"${XVFB[@]}" "$PROG" --null-audio --load "$WORK/$NAME" "" --dump-state d.txt 2> err1.txt
[ "$(dumped_path d.txt)" = "$want" ] || { echo "--load did not open the Latin-1 name"; cat d.txt err1.txt; exit 1; }
if grep -q "El archivo no existe" err1.txt; then echo "refused as missing"; exit 1; fi
python3 - "$DATA/sesion.json" "$WORK/$NAME" <<'PY'
import json, os, sys
raw = open(sys.argv[1], 'rb').read()
raw.decode('utf-8')  # the file stays well-formed UTF-8
path = json.loads(raw)['decks'][0]['path']
assert '\ufffd' not in path, path
# The stored form: each byte that is not UTF-8 as U+0000 and two hexadecimal digits.
decoded, i = bytearray(), 0
while i < len(path):
    if path[i] == '\0':
        decoded.append(int(path[i + 1:i + 3], 16)); i += 3
    else:
        decoded += path[i].encode('utf-8'); i += 1
assert bytes(decoded) == os.fsencode(sys.argv[2]), (path, decoded)
PY

# A plain restart: deck A holds the same file again.
"${XVFB[@]}" "$PROG" --null-audio --dump-state e.txt
[ "$(dumped_path e.txt)" = "$want" ] || { echo "the Latin-1 track did not come back"; cat e.txt; exit 1; }
echo "ok"
