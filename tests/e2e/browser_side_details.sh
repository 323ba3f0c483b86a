#!/usr/bin/env bash
# The library page with a Sidelist of three tracks read from an M3U8 file and one track selected:
# the side panel and the details column (the right part of the browser) are drawn with text and
# tiles, and differ from the same page with an empty Sidelist and nothing selected. The pictures
# are kept in $ZOL_SHOT_KEEP when it is set (for looking at them).
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
MUSIC="$WORK/Música"
mkdir -p "$MUSIC"
sox -n -r 44100 -c 2 -b 16 "$WORK/tono.wav" synth 3 sine 440 vol 0.5
lame --quiet --tt "Título uno" --ta "Artista Á" "$WORK/tono.wav" "$MUSIC/uno.mp3"
flac --silent -T "TITLE=Dos" -T "ARTIST=Grupo B" -o "$MUSIC/dos.flac" "$WORK/tono.wav"
oggenc --quiet -t "Tres" -a "Banda C" -o "$MUSIC/tres.ogg" "$WORK/tono.wav"
printf '#EXTM3U\n%s\n%s\n%s\n' "$MUSIC/uno.mp3" "$MUSIC/dos.flac" "$MUSIC/tres.ogg" > "$WORK/set.m3u8"

shot() {
    local name="$1"
    shift
    local data
    data="$(mktemp -d -p "$WORK")"
    ZOL_DATA_DIR="$data" ZOL_SHOT_SECONDS=6 x_run 1920x1080x24 "$PROG" --null-audio \
        --add-folder "$MUSIC" --biblioteca "$@" --screenshot "$WORK/$name"
    test -s "$WORK/$name" || { echo "no screenshot $name"; exit 1; }
}
shot side.png --sidelist "$WORK/set.m3u8" --select "$MUSIC/uno.mp3"
shot empty.png

# The side panel and the details column take the right 40 % of the browser, below the decks.
W=$(identify -format '%w' "$WORK/side.png")
H=$(identify -format '%h' "$WORK/side.png")
crop() { convert "$WORK/$1" -crop "$((W * 2 / 5))x$((H * 2 / 5))+$((W * 3 / 5))+$((H / 4))" +repage "$WORK/$2"; }
crop side.png side-right.png
crop empty.png empty-right.png
colours=$(identify -format '%k' "$WORK/side-right.png")
echo "colours in the side and details columns: $colours"
[ "$colours" -gt 40 ] || { echo "side panel and details look empty"; exit 1; }
if cmp -s "$WORK/side-right.png" "$WORK/empty-right.png"; then echo "the Sidelist and selection changed nothing"; exit 1; fi
if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp "$WORK/side.png" "$WORK/empty.png" "$ZOL_SHOT_KEEP/"; fi
echo "ok"
