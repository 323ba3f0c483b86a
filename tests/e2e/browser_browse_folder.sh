#!/usr/bin/env bash
# --browse on a folder of the library: the library page shows the browser's four columns with
# the gaps of their splitters between them, and after exit "ajustes.json" keeps the folder as
# the browser's place. A second run restores it and keeps it; once the folder is gone, the next
# run falls back to the collection without a word and stores that.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
MUSIC="$WORK/Música"
mkdir -p "$MUSIC/sub"
sox -n -r 44100 -c 2 -b 16 "$MUSIC/b.wav" synth 2 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$MUSIC/sub/A.wav" synth 2 sine 330 vol 0.5

run() { ZOL_SHOT_SECONDS=3 x_run 1920x1080x24 "$PROG" --null-audio "$@"; }
place() {
  python3 - "$DATA/ajustes.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
print(d["browseKind"], d["browseRef"])
PY
}
pixel() { convert "$WORK/b.png" -format "%[pixel:p{$1,$2}]" info:; }

run --add-folder "$MUSIC" --browse "$MUSIC/sub" --biblioteca --screenshot "$WORK/b.png"
test -s "$WORK/b.png" || { echo "no screenshot"; exit 1; }
[ "$(identify -format '%wx%h' "$WORK/b.png")" = "1440x900" ] || { echo "unexpected window size"; exit 1; }
# The browser spans x 8..1432 (1424 px at the default scale): tree 227.84, table, side panel
# 313.28 and details 242.08, 8 px apart. Column insides share the panel colour, the gaps do not.
y=600
panel="$(pixel 120 $y)"
echo "panel $panel"
for x in 120 550 1025 1310; do
  [ "$(pixel $x $y)" = "$panel" ] || { echo "column at x=$x not drawn: $(pixel $x $y)"; exit 1; }
done
for x in 239 864 1185; do
  [ "$(pixel $x $y)" != "$panel" ] || { echo "no gap at x=$x"; exit 1; }
done
[ "$(place)" = "1 $MUSIC/sub" ] || { echo "place not stored: $(place)"; exit 1; }

# Restored at the next start and stored again at its exit.
run --screenshot "$WORK/c.png"
[ "$(place)" = "1 $MUSIC/sub" ] || { echo "place not restored: $(place)"; exit 1; }

# The folder is gone: the collection.
rm -rf "$MUSIC/sub"
run --screenshot "$WORK/d.png"
[ "$(place)" = "0 " ] || { echo "a missing folder was kept: $(place)"; exit 1; }
echo "ok"
