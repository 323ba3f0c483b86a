#!/usr/bin/env bash
# The VirtualDJ offer at first start: with ZOL_VDJ_DIR naming a folder that holds a database the
# import window opens by itself (the screenshot's centre differs from a run without one) and
# "vdjOffered" is stored as true; the next start offers nothing; a first start that finds no
# database stores true as well. The pictures are kept in $ZOL_SHOT_KEEP when it is set.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir -p home vdj/VirtualDJ none/VirtualDJ data1 data2
printf '<?xml version="1.0" encoding="UTF-8"?>\n<VirtualDJ_Database Version="8">\n<Song FilePath="/m/a.mp3"><Scan Bpm="0.468750"/></Song>\n</VirtualDJ_Database>\n' \
    > vdj/VirtualDJ/database.xml
run() { # data folder, VirtualDJ folder, screenshot
    HOME="$WORK/home" ZOL_DATA_DIR="$1" ZOL_VDJ_DIR="$2" ZOL_SHOT_SECONDS=3 \
        x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$3"
    test -s "$3" || { echo "no screenshot $3"; exit 1; }
}
offered() { grep -q '"vdjOffered": true' "$1/ajustes.json" || { echo "vdjOffered not true in $1"; exit 1; }; }

run "$WORK/data1" "$WORK/vdj/VirtualDJ" offer.png
offered "$WORK/data1"
run "$WORK/data1" "$WORK/vdj/VirtualDJ" again.png
offered "$WORK/data1"
run "$WORK/data2" "$WORK/none/VirtualDJ" none.png
offered "$WORK/data2"

# The window opens centred: compare the middle of the screen.
middle() { convert "$1" -gravity center -crop 480x240+0+0 +repage "$2"; }
middle offer.png offer-mid.png
middle again.png again-mid.png
middle none.png none-mid.png
if cmp -s offer-mid.png again-mid.png; then echo "the offer showed nothing"; exit 1; fi
differ() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }
offerDiff="$(differ offer-mid.png none-mid.png)"
againDiff="$(differ again-mid.png none-mid.png)"
echo "pixels differing from a start without VirtualDJ: offer $offerDiff, next start $againDiff"
[ "${offerDiff%.*}" -gt 2000 ] || { echo "the offer window is not in the middle of the screen"; exit 1; }
[ "${againDiff%.*}" -lt 2000 ] || { echo "the next start still shows a window"; exit 1; }
if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp offer.png again.png none.png "$ZOL_SHOT_KEEP/"; fi
echo "ok"
