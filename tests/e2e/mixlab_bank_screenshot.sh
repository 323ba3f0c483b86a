#!/usr/bin/env bash
# The docked mixing lab on its A→B bank tab, drawn by the real program over generated tracks: a
# first run adds the folder (tempo, key and style from the tags), a second loads two of them onto
# the decks, clicks the lab's page tab and then the bank's tab in the lab's header. The picture
# must show both strips (with their hot-cue tags and blend windows) and the crossfade diagram;
# it is kept beside the program in "mixlab_shots" for a person to look at.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
TONAL="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/tonal.py"
OUT="$(dirname "$PROG")/mixlab_shots"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
mkdir -p "$OUT"
MUSIC="$WORK/Música banco"
mkdir -p "$MUSIC"

# name, tempo, tonic (MIDI), key tag, style, artist
make_track() {
    python3 "$TONAL" "$WORK/$1.wav" "$2" 40 "$3"
    lame --quiet --tt "$1" --ta "$6" --tg "$5" --tv "TBPM=$2" --tv "TKEY=$4" "$WORK/$1.wav" "$MUSIC/$1.mp3"
}
make_track "Noche" 128 57 Am "Tech House" "Ana"
make_track "Marea" 126 64 Em "Tech House" "Bruno"
make_track "Luz" 128 60 C "Tech House" "Carla"

export ZOL_DATA_DIR="$DATA"
ZOL_SHOT_SECONDS=3 x_run 1920x1080x24 "$PROG" --null-audio \
    --add-folder "$MUSIC" --screenshot "$WORK/first.png"
[ "$(sqlite3 "$DATA/biblioteca.db" "SELECT COUNT(*) FROM tracks;")" = "3" ] || { echo "library not built"; exit 1; }

# Discover first, for the regions to compare against.
x_run 1920x1080x24 bash "$(dirname "${BASH_SOURCE[0]}")/fixtures/click_lab_tab.sh" \
    env ZOL_SHOT_SECONDS=12 "$PROG" --null-audio --load "$MUSIC/Noche.mp3" "$MUSIC/Marea.mp3" \
    --screenshot "$WORK/discover.png"
# The bank's tab is the second of the lab's header, right of "01 · DESCUBRIR MEZCLAS".
LAB_THEN_CLICK="230 83" x_run 1920x1080x24 \
    bash "$(dirname "${BASH_SOURCE[0]}")/fixtures/click_lab_tab.sh" \
    env ZOL_SHOT_SECONDS=14 "$PROG" --null-audio --load "$MUSIC/Noche.mp3" "$MUSIC/Marea.mp3" \
    --screenshot "$OUT/lab-bank.png"
SHOT="$OUT/lab-bank.png"
test -s "$SHOT" || { echo "no screenshot of the bank"; exit 1; }
echo "bank: $(identify -format '%wx%h, %k colours' "$SHOT")"

# Regions of the default 1440 x 900 window: strip A (left column), strip B (right column) and
# the crossfade diagram under the controls row. Each must differ from Discover's same region and
# hold the colours of what is drawn on it.
python3 "$(dirname "${BASH_SOURCE[0]}")/fixtures/regions_differ.py" "$WORK/discover.png" discover "$SHOT" bank \
    stripA=640x40+22+222 stripB=640x40+730+222 diagram=1300x36+22+365
echo "ok"
