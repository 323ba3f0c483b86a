#!/usr/bin/env bash
# The program starts under Xvfb with no sound device, draws its window, writes a PNG of it that
# is not one flat colour, exits 0, and leaves "ajustes.json" in its written form.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"

cd "$WORK"
x_run 1920x1080x24 "$PROG" --null-audio --screenshot shot.png
test -s shot.png || { echo "no screenshot"; exit 1; }
colours="$(identify -format '%k' shot.png)"
echo "screenshot: $(identify -format '%wx%h' shot.png), $colours colours"
[ "$colours" -gt 1 ] || { echo "screenshot is a single colour"; exit 1; }
[ ! -e shot.png.tmp ] || { echo "temporary screenshot left behind"; exit 1; }

python3 - "$DATA/ajustes.json" <<'PY'
import json, sys
raw = open(sys.argv[1], encoding="utf-8").read()
data = json.loads(raw)
assert data["uiVer"] == 9, data.get("uiVer")
assert len(data) == 83, len(data)
keys = [line.split('"')[1] for line in raw.splitlines() if line.startswith(' "')]
assert keys == sorted(keys, key=lambda k: k.encode()), "keys not in byte order"
assert len(keys) == 83, len(keys)
assert raw.startswith('{\n "audioHpChan": 1,'), raw[:40]
assert not raw.endswith("\n")
assert '"masterVol": 0.800000011920929' in raw
assert data["theme"] == 5 and data["winW"] == 1440 and data["winH"] == 900
PY
[ ! -e "$DATA/ajustes.json.tmp" ] || { echo "temporary settings file left behind"; exit 1; }
echo "ok"
