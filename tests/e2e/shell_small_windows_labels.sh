#!/usr/bin/env bash
# The mixing page on small screens (1280 x 720, 1366 x 768) and at the default 1440 x 900, with a
# library holding a track whose file was deleted and a track on both decks: on each screenshot,
# read back with tesseract, both decks show their "STEMS" chip, "BATERÍA" whole and the tab row
# under the stem bar ("CUES" … "VINILO", "STEMS"), and the browser shows the missing-files bar
# with its "Relocalizar" button. The pictures are kept beside the program in
# "small_window_shots" for a person to look at.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="$(dirname "$PROG")/small_window_shots"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
export HOME="$WORK/home"
mkdir -p "$HOME"
MUSIC="$WORK/musica"
mkdir -p "$MUSIC"
cd "$WORK"

sox -n -r 44100 -c 2 -b 16 tono.wav synth 3 sine 440 vol 0.5
# A sound of its own: a deleted copy of a song still in the library is followed to the copy.
sox -n -r 44100 -c 2 -b 16 otro.wav synth 3 sine 660 vol 0.5
lame --quiet --tt "Mi tema" tono.wav "$MUSIC/tema.mp3"
lame --quiet --tt "Para borrar" otro.wav "$MUSIC/borrar.mp3"

# The library is built once, then the file of one track goes away.
BASE="$WORK/base"
mkdir -p "$BASE"
ZOL_DATA_DIR="$BASE" ZOL_SHOT_SECONDS=4 x_run 1440x900x24 timeout 240 \
    "$PROG" --null-audio --add-folder "$MUSIC" --screenshot "$WORK/add.png" >/dev/null 2>&1 \
    || { echo "the first start did not end by itself"; exit 1; }
[ "$(sqlite3 "$BASE/biblioteca.db" "SELECT count(*) FROM tracks;")" = "2" ] || { echo "tracks not added"; exit 1; }
rm "$MUSIC/borrar.mp3"

failed=0
for size in 1280x720 1366x768 1440x900; do
    data="$WORK/data-$size"
    cp -r "$BASE" "$data"
    # The window as large as the screen, the rack open (as it starts).
    python3 - "$data/ajustes.json" "${size%x*}" "${size#*x}" <<'PY'
import json, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path) as f:
    s = json.load(f)
s.update(winW=w, winH=h, rackOpen=True)
with open(path, "w") as f:
    json.dump(s, f)
PY
    shot="$OUT/mezcla-$size.png"
    rm -f "$shot"
    ZOL_DATA_DIR="$data" ZOL_SHOT_SECONDS=5 x_run "${size}x24" timeout 240 \
        "$PROG" --null-audio --load "$MUSIC/tema.mp3" "$MUSIC/tema.mp3" --screenshot "$shot" >/dev/null 2>&1 \
        || { echo "$size: the program did not end by itself"; exit 1; }
    test -s "$shot" || { echo "$size: no screenshot"; exit 1; }
    [ "$(identify -format '%wx%h' "$shot")" = "$size" ] || { echo "$size: the window is $(identify -format '%wx%h' "$shot")"; exit 1; }
    python3 "$HERE/fixtures/small_window_labels.py" "$shot" > "$OUT/mezcla-$size.txt" || failed=1
    grep -v ' read: ' "$OUT/mezcla-$size.txt"
done
[ "$failed" = 0 ] || { echo "labels missing (what was read is in $OUT/*.txt)"; exit 1; }
echo "ok"
