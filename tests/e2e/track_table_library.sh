#!/usr/bin/env bash
# The library page after --add-folder on tagged files and drum loops: the track table lists them
# and the screenshot's table area holds drawn text, not an empty panel.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
SHOT_COPY="${ZOL_KEEP_SHOT:-}"
export ZOL_DATA_DIR="$DATA"
MUSIC="$WORK/Música nueva"
mkdir -p "$MUSIC/sub"

sox -n -r 44100 -c 2 -b 16 "$WORK/tono.wav" synth 3 sine 440 vol 0.5
lame --quiet --tt "Título uno" --ta "Artista Á" "$WORK/tono.wav" "$MUSIC/uno.mp3"
flac --silent -T "TITLE=Dos" -T "ARTIST=Grupo B" -o "$MUSIC/sub/dos.flac" "$WORK/tono.wav"
oggenc --quiet -t "Tres" -a "Banda C" -o "$MUSIC/tres.ogg" "$WORK/tono.wav"
python3 "$DRUMS" "$MUSIC/loop 124.wav" 124 12
python3 "$DRUMS" "$MUSIC/sub/loop 128.wav" 128 12 5

ZOL_SHOT_SECONDS=8 x_run 1920x1080x24 "$PROG" --null-audio \
    --add-folder "$MUSIC" --biblioteca --screenshot "$WORK/lib.png"
test -s "$WORK/lib.png" || { echo "no screenshot"; exit 1; }
[ -z "$SHOT_COPY" ] || cp "$WORK/lib.png" "$SHOT_COPY"

DB="$DATA/biblioteca.db"
[ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks;")" = "5" ] || { echo "tracks not listed"; exit 1; }

# The table panel is drawn with rows of text: its middle band has many colours, an empty panel
# has one or two.
W=$(identify -format '%w' "$WORK/lib.png")
H=$(identify -format '%h' "$WORK/lib.png")
colours=$(convert "$WORK/lib.png" -crop "$((W / 3))x$((H / 4))+$((W / 3))+$((H / 2))" -format '%k' info:)
echo "colours in the table band: $colours"
[ "$colours" -gt 20 ] || { echo "table area looks empty"; exit 1; }

echo "ok"
