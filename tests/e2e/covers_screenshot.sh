#!/usr/bin/env bash
# Covers from the tags on screen: a track with an embedded magenta JPEG loaded on both decks,
# online searches off in a prepared "ajustes.json". The library page shows the cover's colour in
# the track table's TEMA cell, the mixing page in both deck panels' cover boxes.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
SHOT_COPY="${ZOL_KEEP_SHOT:-}"
export ZOL_DATA_DIR="$DATA"
printf '{"coverDownload": 0}' > "$DATA/ajustes.json"

convert -size 300x300 xc:'#FF00FF' "$WORK/art.jpg"
sox -n -r 44100 -c 2 -b 16 "$WORK/tono.wav" synth 4 sine 440 vol 0.5
lame --quiet --tt "Portada" --ta "Grupo" --ti "$WORK/art.jpg" "$WORK/tono.wav" "$WORK/c.mp3"

cd "$WORK"
shoot() {
    ZOL_SHOT_SECONDS=8 x_run 1920x1080x24 "$PROG" --null-audio --load c.mp3 c.mp3 "$@"
}
# Pixels of the cover's colour in a band of a picture (file, x, y, w, h).
magenta() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -fuzz 12% -fill white -opaque '#FF00FF' -fill black +opaque white \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}

# The library page: the TEMA cell of the loaded track.
shoot --biblioteca --screenshot lib.png
test -s lib.png || { echo "no screenshot of the library"; exit 1; }
[ -z "$SHOT_COPY" ] || cp lib.png "$SHOT_COPY.lib.png"
W=$(identify -format '%w' lib.png)
H=$(identify -format '%h' lib.png)
table=$(magenta lib.png "$((W / 6))" "$((H / 5))" "$((W / 2))" "$((H * 3 / 5))")
echo "cover pixels in the table: $table"
[ "$table" -gt 100 ] || { echo "no cover in the table"; exit 1; }

# The mixing page: the cover box of both deck panels (deck A left of the mixer, deck B right of
# it, both in the top half); each box is some 80 x 80 pixels.
shoot --screenshot mix.png
test -s mix.png || { echo "no screenshot of the decks"; exit 1; }
[ -z "$SHOT_COPY" ] || cp mix.png "$SHOT_COPY.mix.png"
left=$(magenta mix.png 0 0 "$((W * 3 / 10))" "$((H / 2))")
right=$(magenta mix.png "$((W * 44 / 100))" 0 "$((W * 56 / 100))" "$((H / 2))")
echo "cover pixels on the decks: $left, $right"
[ "$left" -gt 3000 ] || { echo "no cover on deck A"; exit 1; }
[ "$right" -gt 3000 ] || { echo "no cover on deck B"; exit 1; }

# Nothing was searched online.
[ ! -e "$DATA/caratulas/busquedas.json" ] || ! grep -q c.mp3 "$DATA/caratulas/busquedas.json"
echo "ok"
