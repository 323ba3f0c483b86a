#!/usr/bin/env bash
# The main window under Xvfb with no sound device: a screenshot of each page (mixing, library,
# stems, and the docked lab reached by clicking its tab) and of three colour themes at the
# default size. Each picture must be more than one flat colour; they are kept beside the program
# in "mainwin_shots" for a person to look at.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
OUT="$(dirname "$PROG")/mainwin_shots"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

shot() {  # name, then options
    local name="$1"; shift
    local data; data="$(mktemp -d -p "$WORK")"
    ZOL_DATA_DIR="$data" x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$OUT/$name.png" "$@"
    test -s "$OUT/$name.png" || { echo "no screenshot for $name"; exit 1; }
    local colours; colours="$(identify -format '%k' "$OUT/$name.png")"
    echo "$name: $(identify -format '%wx%h' "$OUT/$name.png"), $colours colours"
    [ "$colours" -gt 20 ] || { echo "$name is nearly one flat colour"; exit 1; }
}

shot page0-mezcla
shot page1-stems --separador
shot page2-biblioteca --biblioteca
shot theme0 --theme 0
shot theme3 --theme 3
shot theme8 --theme 8

# The docked lab page: click its tab in the running program, then let the delayed shot happen.
data="$(mktemp -d -p "$WORK")"
# The shot comes 12 s after the start, long after the clicks even on a slow machine.
x_run 1920x1080x24 bash "$(dirname "${BASH_SOURCE[0]}")/fixtures/click_lab_tab.sh" \
    env ZOL_DATA_DIR="$data" ZOL_SHOT_SECONDS=12 "$PROG" --null-audio --screenshot "$OUT/page3-lab.png"
test -s "$OUT/page3-lab.png" || { echo "no screenshot of the lab page"; exit 1; }
# The mixing page has the deck row's splitter grip at the window's centre, 490 px down; the docked
# lab fills that spot with its empty frame, so the grip must be gone there.
grip() { convert "$1" -crop 40x2+700+490 +repage -format "%[fx:mean]" info:; }
python3 - "$(grip "$OUT/page0-mezcla.png")" "$(grip "$OUT/page3-lab.png")" <<'PY'
import sys
mix, lab = map(float, sys.argv[1:])
print(f"grip brightness: mixing {mix:.3f}, lab {lab:.3f}")
assert mix > lab + 0.05, "the lab tab did not change the page"
PY
echo "page3-lab: $(identify -format '%wx%h' "$OUT/page3-lab.png")"
echo "ok"
