#!/usr/bin/env bash
# The mixer's tempo and key assistant drawn by the real program: two generated tonal tracks
# (128 BPM in A minor, 125 BPM in E minor) loaded onto the decks give a screenshot. The picture is
# kept in $ZOL_SHOT_KEEP when it is set (for looking at it); here it must exist and not be one
# flat colour, and the mixer column must differ from a run with empty decks.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
TONAL="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/tonal.py"
PROG="$1"
DATA="$(mktemp -d)"
DATA2="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$DATA2" "$WORK"' EXIT
cd "$WORK"

python3 "$TONAL" a.wav 128 30 57   # A minor
python3 "$TONAL" b.wav 125 30 64   # E minor

ZOL_DATA_DIR="$DATA" ZOL_SHOT_SECONDS=4 x_run 1920x1080x24 "$PROG" --null-audio \
    --load "$WORK/a.wav" "$WORK/b.wav" --screenshot keys.png
ZOL_DATA_DIR="$DATA2" ZOL_SHOT_SECONDS=1 x_run 1920x1080x24 "$PROG" --null-audio \
    --screenshot empty.png
for f in keys.png empty.png; do
    test -s "$f" || { echo "no screenshot $f"; exit 1; }
    colours="$(identify -format '%k' "$f")"
    [ "$colours" -gt 1 ] || { echo "$f is a single colour"; exit 1; }
done
if cmp -s keys.png empty.png; then echo "loaded and empty decks look the same"; exit 1; fi
if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp keys.png empty.png "$ZOL_SHOT_KEEP/"; fi
echo "ok"
