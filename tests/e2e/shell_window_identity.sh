#!/usr/bin/env bash
# The main window as the desktop sees it, read back with xprop and xwininfo: its class is
# "TaveloDJ" and its icon the logo's badge (64 x 64, opaque in the middle, in the theme's accent
# among its colours). On a 1366 x 768 screen the first window opens inside the screen, the top
# bar's "Grabar" and the status line on it, and 1440 x 900 stays the saved size; on a large
# screen it keeps 1440 x 900. A saved
# maximised state opens maximised and is saved again at exit. E2E_SHOTS keeps the screenshots.
set -euo pipefail
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
unset SDL_VIDEO_X11_WMCLASS
cd "$WORK"

# One run on a screen of its own: waits for the window, writes what the X server says of it to
# $WORK/<name>.*, the screen to $WORK/<name>.png, then closes the window.
cat > "$WORK/run.sh" <<'SH'
set -euo pipefail
PROG="$1"; HERE="$2"; OUT="$3"
source "$HERE/fixtures/window_program.sh"
window_start "$OUT.err" "$PROG" --null-audio
win="$WINDOW_ID"
# The status line reads "Simulado" once the first frames are drawn.
WORK="$(dirname "$OUT")"
source "$HERE/fixtures/screen_actions.sh"
read -r wx wy ww wh < <(xwininfo -id "$win" | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
    /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}')
SCREEN_REGION=700x40+$((wx + ww - 700))+$((wy + wh - 40)) wait_text "Simulado" 120 > /dev/null
xprop -id "$win" WM_CLASS > "$OUT.class"
xprop -id "$win" _NET_WM_STATE > "$OUT.state"
xprop -id "$win" -notype 32c _NET_WM_ICON > "$OUT.icon"
xwininfo -id "$win" > "$OUT.geometry"
import -window root "$OUT.png"
window_close
SH
source "$HERE/fixtures/xvfb_program.sh"
run() { xvfb_program "$1" bash "$WORK/run.sh" "$PROG" "$HERE" "$WORK/$2"; }
geometry() { awk -v k="$2" -F: '$1 ~ k {gsub(/ /, "", $2); print $2}' "$WORK/$1.geometry"; }
setting() {
    python3 -c 'import json, sys; print(str(json.load(open(sys.argv[1]))[sys.argv[2]]).lower())' "$DATA/ajustes.json" "$1"
}

# 1. A small screen, first start.
run 1366x768x24 small
grep -q 'WM_CLASS(STRING) = "TaveloDJ", "TaveloDJ"' "$WORK/small.class" || { cat "$WORK/small.class"; exit 1; }
python3 - "$WORK/small.icon" "$WORK/icon.png" <<'PY'
import subprocess, sys
text = open(sys.argv[1]).read()
assert "=" in text, "no _NET_WM_ICON: " + text
values = [int(v, 0) for v in text.split("=", 1)[1].replace("\n", " ").split(",") if v.strip()]
w, h = values[0], values[1]
assert (w, h) == (64, 64), (w, h)
argb = values[2:2 + w * h]
assert len(argb) == w * h, len(argb)
opaque = sum(1 for p in argb if (p >> 24) & 0xFF == 0xFF)
clear = sum(1 for p in argb if (p >> 24) & 0xFF == 0)
assert opaque > w * h // 3, opaque      # the disc fills most of the square
assert clear > w * h // 20, clear       # the corners stay transparent
assert (argb[(h // 2) * w + w // 2] >> 24) & 0xFF == 0xFF
colours = {p & 0xFFFFFF for p in argb if (p >> 24) & 0xFF == 0xFF}
assert len(colours) >= 4, len(colours)  # disc, arc, label, arm
raw = bytearray()
for p in argb:
    raw += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, (p >> 24) & 0xFF))
subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgba:-", sys.argv[2]], input=bytes(raw), check=True)
PY
# The default theme's accent (the label and the arc of the badge) is among the icon's colours.
convert "$WORK/icon.png" -crop 6x6+29+29 +repage txt:- | grep -qi "#BEF14C" || { echo "no accent in the icon's middle"; exit 1; }
x="$(geometry small 'Absolute upper-left X')"; y="$(geometry small 'Absolute upper-left Y')"
w="$(geometry small '^  Width')"; h="$(geometry small '^  Height')"
echo "small screen: ${w}x${h}+${x}+${y}"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1366 ] && [ $((y + h)) -le 768 ] ||
    { echo "the window leaves the screen: ${w}x${h}+${x}+${y}"; exit 1; }
[ "$w" -ge 1024 ] && [ "$h" -ge 640 ] || { echo "the window is below its minimum: ${w}x${h}"; exit 1; }
# What the screen shows: the top bar's right end and the status line.
WORK="$WORK" SCREEN_REGION=400x52+966+0 python3 "$HERE/fixtures/screen_text.py" find "$WORK/small.png" Grabar > /dev/null ||
    { echo "no Grabar at the top right of the screen"; exit 1; }
WORK="$WORK" SCREEN_REGION=700x40+666+728 python3 "$HERE/fixtures/screen_text.py" find "$WORK/small.png" Simulado > /dev/null ||
    { echo "no status line at the bottom of the screen"; exit 1; }
[ "$(setting maximized)" = "false" ] || { echo "maximised without being asked"; exit 1; }
# The fit to the screen is not the user's choice of size: the size asked for stays saved.
[ "$(setting winW)x$(setting winH)" = "1440x900" ] || { echo "saved size $(setting winW)x$(setting winH)"; exit 1; }

# 2. A large screen: the saved size.
printf '{"uiVer": 9, "winW": 1440, "winH": 900}' > "$DATA/ajustes.json"
run 1920x1080x24 large
[ "$(geometry large '^  Width')x$(geometry large '^  Height')" = "1440x900" ] ||
    { echo "the large screen's window: $(geometry large '^  Width')x$(geometry large '^  Height')"; exit 1; }

# 3. A saved maximised state.
printf '{"uiVer": 9, "winW": 1440, "winH": 900, "maximized": true}' > "$DATA/ajustes.json"
run 1366x768x24 maximised
grep -q "_NET_WM_STATE_MAXIMIZED_VERT" "$WORK/maximised.state" && grep -q "_NET_WM_STATE_MAXIMIZED_HORZ" "$WORK/maximised.state" ||
    { cat "$WORK/maximised.state"; echo "the saved maximised state was not restored"; exit 1; }
[ "$(setting maximized)" = "true" ] || { echo "the maximised state was not saved again"; exit 1; }

if [ -n "${E2E_SHOTS:-}" ]; then cp "$WORK/small.png" "$WORK/large.png" "$WORK/maximised.png" "$WORK/icon.png" "$E2E_SHOTS/"; fi
echo "ok"
