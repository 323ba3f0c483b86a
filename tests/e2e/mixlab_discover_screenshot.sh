#!/usr/bin/env bash
# The docked mixing lab drawn by the real program over a library of generated tracks: a first
# run adds the folder (tempo, key and style come from the tags), a second loads two of them onto
# the decks and clicks the lab's tab in the top bar. The picture must show the lab: the header
# and deck buttons, the key wheel and the candidate table all differ from the empty mixing page.
# It is kept beside the program in "mixlab_shots" for a person to look at.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
TONAL="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/tonal.py"
OUT="$(dirname "$PROG")/mixlab_shots"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
mkdir -p "$OUT"
MUSIC="$WORK/Música lab"
mkdir -p "$MUSIC"

# name, tempo, tonic (MIDI), key tag, style, artist
make_track() {
    python3 "$TONAL" "$WORK/$1.wav" "$2" 12 "$3"
    lame --quiet --tt "$1" --ta "$6" --tg "$5" --tv "TBPM=$2" --tv "TKEY=$4" "$WORK/$1.wav" "$MUSIC/$1.mp3"
}
make_track "Noche" 128 57 Am "Tech House" "Ana"
make_track "Marea" 126 64 Em "Tech House" "Bruno"
make_track "Luz" 128 60 C "Tech House" "Carla"
make_track "Ruta" 124 62 Dm "House" "Dani"
make_track "Cima" 127 67 G "Tech House" "Eva"
make_track "Brisa" 125 57 Am "House" "Fede"

export ZOL_DATA_DIR="$DATA"
ZOL_SHOT_SECONDS=3 x_run 1920x1080x24 "$PROG" --null-audio \
    --add-folder "$MUSIC" --screenshot "$WORK/first.png"
[ "$(sqlite3 "$DATA/biblioteca.db" "SELECT COUNT(*) FROM tracks;")" = "6" ] || { echo "library not built"; exit 1; }

ZOL_SHOT_SECONDS=1 x_run 1920x1080x24 "$PROG" --null-audio \
    --load "$MUSIC/Noche.mp3" "$MUSIC/Marea.mp3" --screenshot "$WORK/mix.png"

# The shot comes 12 s after the start, long after the clicks even on a slow machine.
x_run 1920x1080x24 bash "$(dirname "${BASH_SOURCE[0]}")/fixtures/click_lab_tab.sh" \
    env ZOL_SHOT_SECONDS=12 "$PROG" --null-audio --load "$MUSIC/Noche.mp3" "$MUSIC/Marea.mp3" \
    --screenshot "$OUT/lab-discover.png"
SHOT="$OUT/lab-discover.png"
test -s "$SHOT" || { echo "no screenshot of the lab"; exit 1; }
echo "lab: $(identify -format '%wx%h, %k colours' "$SHOT")"

# Regions of the default 1440 x 900 window: the header and deck buttons (top of the main area),
# the wheel column (left) and the candidate table (right of it). Each must differ from the same
# region of the mixing page and hold more than a few colours.
python3 "$(dirname "${BASH_SOURCE[0]}")/fixtures/regions_differ.py" "$WORK/mix.png" mixing "$SHOT" lab \
    header=1000x70+10+62 wheel=190x190+16+190 table=900x120+230+220
echo "ok"
