#!/usr/bin/env bash
# --sidelist with a long list (5 000 entries; LIST_REPEATS=100 makes it 50 000): the records are
# built on the library's worker while the window keeps drawing, and the list and the Sidelist
# appear whole once it has ended (the screenshot waits for the status line to say so). The frame log's longest frame is printed as a figure (frame
# times depend on the machine and are no pass condition here). A file that is no list makes none.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
export HOME="$WORK/home"
mkdir -p "$HOME"
cd "$WORK"

# 500 short files in 50 folders; the list names each of them LIST_REPEATS times.
REPEATS="${LIST_REPEATS:-10}"
ENTRIES=$((REPEATS * 500))
sox -n -r 44100 -c 1 -b 16 corto.wav synth 0.05 sine 440 vol 0.5
python3 - "$WORK" "$REPEATS" <<'PY'
import os, shutil, sys
work, repeats = sys.argv[1], int(sys.argv[2])
paths = []
for f in range(50):
    folder = os.path.join(work, "musica", "carpeta %02d" % f)
    os.makedirs(folder)
    for n in range(10):
        p = os.path.join(folder, "pista %03d.wav" % (f * 10 + n))
        shutil.copyfile(os.path.join(work, "corto.wav"), p)
        paths.append(p)
with open(os.path.join(work, "grande.m3u8"), "w", encoding="utf-8") as out:
    out.write("#EXTM3U\n")
    for _ in range(repeats):
        for p in paths:
            out.write(p + "\n")
PY
[ "$(grep -vc '^#' grande.m3u8)" = "$ENTRIES" ] || { echo "the list is not $ENTRIES entries"; exit 1; }

XVFB=(x_run 1920x1080x24)
ZOL_FRAME_LOG="$WORK/frames.txt" ZOL_SHOT_STATUS="Lista añadida a la Sidelist." ZOL_SHOT_SECONDS="${SHOT_SECONDS:-0}" "${XVFB[@]}" timeout 1000 "$PROG" --null-audio \
    --sidelist "$WORK/grande.m3u8" --screenshot shot.png || { echo "the program did not end by itself"; exit 1; }
field() { sed -n "s/^$1 //p" frames.txt; }
cat frames.txt
[ "$(field status_text)" = "Lista añadida a la Sidelist." ] || { echo "the import did not end: '$(field status_text)'"; exit 1; }
DB="$DATA/biblioteca.db"
[ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks;")" = "500" ] || { echo "records not built"; exit 1; }
count_in() {
  sqlite3 "$DB" "SELECT count(*) FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id WHERE p.name = '$1';"
}
[ "$(count_in grande)" = "$ENTRIES" ] || { echo "the list is not whole: $(count_in grande)"; exit 1; }
[ "$(count_in Sidelist)" = "$ENTRIES" ] || { echo "the Sidelist is not whole: $(count_in Sidelist)"; exit 1; }
echo "longest frame: $(field longest_frame_ms) ms over $(field frames) frames"

# A file that is not a playlist: refused, no list made.
printf 'garbage\0\xff' > bad.m3u8
ZOL_SHOT_SECONDS=4 "${XVFB[@]}" timeout 600 "$PROG" --null-audio --sidelist "$WORK/bad.m3u8" --screenshot bad.png
[ "$(sqlite3 "$DB" "SELECT count(*) FROM playlists WHERE name = 'bad';")" = "0" ] || { echo "a list was made of garbage"; exit 1; }
[ "$(count_in Sidelist)" = "$ENTRIES" ] || { echo "the Sidelist changed"; exit 1; }
echo "ok"
