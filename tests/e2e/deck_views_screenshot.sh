#!/usr/bin/env bash
# The decks and the mixer drawn by the real program: two generated drum tracks (120 and 126 BPM)
# loaded and placed at 10 s and 20 s give a screenshot, and so does a run with empty decks. The
# pictures are kept in $ZOL_SHOT_KEEP when it is set (for looking at them); here they must exist,
# differ from each other and not be one flat colour.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
PROG="$1"
DATA="$(mktemp -d)"
DATA2="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$DATA2" "$WORK"' EXIT
cd "$WORK"

python3 "$DRUMS" a.wav 120 40
python3 "$DRUMS" b.wav 126 40

ZOL_DATA_DIR="$DATA" ZOL_SHOT_SECONDS=3 x_run 1920x1080x24 "$PROG" --null-audio \
    --load "$WORK/a.wav" "$WORK/b.wav" --pos 10 20 --screenshot decks.png
ZOL_DATA_DIR="$DATA2" ZOL_SHOT_SECONDS=1 x_run 1920x1080x24 "$PROG" --null-audio \
    --screenshot empty.png
for f in decks.png empty.png; do
    test -s "$f" || { echo "no screenshot $f"; exit 1; }
    colours="$(identify -format '%k' "$f")"
    echo "$f: $(identify -format '%wx%h' "$f"), $colours colours"
    [ "$colours" -gt 1 ] || { echo "$f is a single colour"; exit 1; }
done
if cmp -s decks.png empty.png; then echo "loaded and empty decks look the same"; exit 1; fi
if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp decks.png empty.png "$ZOL_SHOT_KEEP/"; fi
echo "ok"
