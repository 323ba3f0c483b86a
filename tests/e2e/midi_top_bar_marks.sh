#!/usr/bin/env bash
# The top bar's settings button tells whether a MIDI input is open, read back from the real
# window: with a scripted controller connected (ZOL_MIDI_FAKE) its tooltip reads "Ajustes ·
# mando MIDI conectado", a dot in the `good` colour sits on the button and the menu's item reads
# "Mando MIDI (conectado)…"; without one (and with an input that is busy and fails to open) the
# tooltip is the plain one, no dot is drawn and the item reads "Mando MIDI…".
# E2E_SHOTS keeps the screenshots.
set -euo pipefail
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
unset ZOL_MIDI_FAKE ZOL_MANDO_PRUEBA ZOL_MANDO_VISTA
printf '{"uiVer": 9, "winW": 1440, "winH": 900}' > "$DATA/ajustes.json"
cat > "$WORK/connected.json" <<'JSON'
{"inputs": [{"name": "DDJ-FLX4"}], "outputs": [{"name": "DDJ-FLX4"}]}
JSON
cat > "$WORK/busy.json" <<'JSON'
{"inputs": [{"name": "DDJ-FLX4", "fail": true}]}
JSON
cd "$WORK"

# One run: $1 = name of the run, $2 = "conectado" or "suelto".
cat > "$WORK/run.sh" <<'SH'
set -euo pipefail
PROG="$1"; HERE="$2"; WORK="$3"; NAME="$4"; WANT="$5"
source "$HERE/fixtures/screen_actions.sh"
keep() { [ -z "${E2E_SHOTS:-}" ] || { shot; cp "$WORK/screen.png" "$E2E_SHOTS/$NAME-$1.png"; }; }
source "$HERE/fixtures/window_program.sh"
window_start "$WORK/$NAME.err" "$PROG" --null-audio
win="$WINDOW_ID"
xdotool windowfocus --sync "$win" || true
# The 1440 x 900 window at the screen's origin; the top bar is 52 px high, the settings button
# 38 px wide ending 14 px from the right, its dot 21 px from the right and 17 px down.
TOP=600x52+840+0 MENU=520x420+920+40
SCREEN_REGION=$TOP wait_text "Grabar" 120 > /dev/null
# The dot (or the button's own face where there is none), from the screen.
shot
cp "$WORK/screen.png" "$WORK/$NAME-bar.png"
# The tooltip, with the pointer resting on the button.
xdotool mousemove 1407 26
sleep 0.3
xdotool mousemove 1407 27
if [ "$WANT" = conectado ]; then
    SCREEN_REGION=600x120+840+20 wait_text "mando MIDI conectado" 60 > /dev/null
else
    SCREEN_REGION=600x120+840+20 wait_text "preferencias" 60 > /dev/null
    if SCREEN_REGION=600x120+840+20 on_screen "conectado" > /dev/null; then echo "the tooltip says connected"; exit 1; fi
fi
keep tooltip
# The menu.
SCREEN_REGION=$MENU click_until_at 1407 26 "Preferencias"
keep menu
if [ "$WANT" = conectado ]; then
    SCREEN_REGION=$MENU wait_text "Mando MIDI (conectado" 30 > /dev/null
else
    SCREEN_REGION=$MENU wait_text "Mando MIDI" 30 > /dev/null
    if SCREEN_REGION=$MENU on_screen "conectado" > /dev/null; then echo "the menu says connected"; exit 1; fi
fi
xdotool key Escape
window_close
SH
source "$HERE/fixtures/xvfb_program.sh"
run() { xvfb_program 1440x900x24 bash ${E2E_TRACE:+-x} "$WORK/run.sh" "$PROG" "$HERE" "$WORK" "$1" "$2"; }
# Pixels in the `good` colour of the default theme around where the dot goes.
dot_pixels() { convert "$WORK/$1-bar.png" -crop 7x7+1416+14 +repage txt:- | grep -ci "#36D38C" || true; }

ZOL_MIDI_FAKE="$WORK/connected.json" run connected conectado
[ "$(dot_pixels connected)" -ge 9 ] || { echo "no dot on the settings button ($(dot_pixels connected) pixels)"; exit 1; }
run none suelto
[ "$(dot_pixels none)" -eq 0 ] || { echo "a dot without a MIDI input"; exit 1; }
ZOL_MIDI_FAKE="$WORK/busy.json" run busy suelto
[ "$(dot_pixels busy)" -eq 0 ] || { echo "a dot for an input that failed to open"; exit 1; }
echo "ok"
