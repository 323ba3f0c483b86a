#!/usr/bin/env bash
# The waveform views drawn by the real program: a generated 128 BPM drum track with an 8-bar
# kick-less break (bars 4 to 11, the beat back at 22.5 s) on both decks at 20 s, shown on the
# decks page (waveform row with the break zone and the "SUBIDÓN" flag, the deck panels' overview
# strips and countdown chips), on the library page (wide info column) and on the library page
# without the waveform row (compact decks). The pictures are kept in $ZOL_SHOT_KEEP when it is
# set (for looking at them); here they must exist, differ from each other and not be one colour.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

python3 "$FIX/breaks.py" brk.wav 128 60 4

shot() {
    local name="$1"
    shift
    local data
    data="$(mktemp -d -p "$WORK")"
    ZOL_DATA_DIR="$data" ZOL_SHOT_SECONDS=3 x_run 1920x1080x24 "$PROG" --null-audio \
        --load "$WORK/brk.wav" "$WORK/brk.wav" --pos 20 20 "$@" --screenshot "$name"
    test -s "$name" || { echo "no screenshot $name"; exit 1; }
    local colours
    colours="$(identify -format '%k' "$name")"
    echo "$name: $(identify -format '%wx%h' "$name"), $colours colours"
    [ "$colours" -gt 1 ] || { echo "$name is a single colour"; exit 1; }
}
shot decks.png
shot library.png --biblioteca
shot compact.png --biblioteca --no-waves
for a in decks.png library.png compact.png; do
    for b in decks.png library.png compact.png; do
        if [ "$a" != "$b" ] && cmp -s "$a" "$b"; then echo "$a and $b look the same"; exit 1; fi
    done
done
if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp decks.png library.png compact.png "$ZOL_SHOT_KEEP/"; fi
echo "ok"
