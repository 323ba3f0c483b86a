#!/usr/bin/env bash
# The program's own picker on a desktop without zenity, kdialog or a session bus, driven through
# the window with xdotool and read back with OCR: "Añadir temas → Archivos…" shows it; a folder
# path typed in its path field (Ctrl+L), a file chosen and Escape add nothing; two files chosen
# (click, Ctrl+click) and accepted go into the library; the side panel's "Exportar M3U8…" writes
# nothing when its save picker is left with Escape and the file named in it when accepted.
# E2E_SHOTS names a folder for screenshots of the steps.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
export HOME="$WORK/home"
mkdir -p "$HOME" "$WORK/temas nuevos" "$WORK/listas"
for t in alfa:440 beta:550 gamma:660; do
    sox -n -r 44100 -c 2 -b 16 "$WORK/temas nuevos/${t%:*}.wav" synth 3 sine "${t#*:}" vol 0.5
done
printf '{"uiVer": 9, "winW": 1280, "winH": 800, "showSide": true}' > "$DATA/ajustes.json"
source "$HERE/fixtures/no_desktop_dialogs.sh"
cd "$WORK"

cat > "$WORK/run.sh" <<SH
set -euo pipefail
WORK="$WORK"; HERE="$HERE"
source "$HERE/fixtures/screen_actions.sh"
source "$HERE/fixtures/window_program.sh"
keep() { [ -z "\${E2E_SHOTS:-}" ] || { shot; cp "$WORK/screen.png" "\$E2E_SHOTS/\$1.png"; }; }
window_start "$WORK/err.txt" "$PROG" --null-audio
pid=\$WINDOW_PID
win=\$WINDOW_ID
xdotool windowfocus --sync "\$win"
# Parts of the 1280 x 800 window read: the browser's tool row and the menu it opens, the picker
# in the middle, the side panel's head and its menu.
BROWSER=700x240+380+560 PICKER=760x520+260+140 SIDE=520x230+740+560
SCREEN_REGION=\$BROWSER wait_text "Añadir" 120 >/dev/null

open_files_picker() {
    SCREEN_REGION=\$BROWSER click_until "Añadir" "Carpeta favorita"
    SCREEN_REGION=\$BROWSER click_until "Archivos" "Cancelar"
}
open_export_picker() {
    local at y
    at=\$(SCREEN_REGION=\$SIDE wait_text "CONTIGUA")
    y=\${at#* }
    # The menu button is at the panel's right end, on the title's line.
    SCREEN_REGION=\$SIDE click_until_at 1000 \$y "Exportar"
    SCREEN_REGION=\$SIDE TARGET_REGION=\$PICKER click_until "Exportar" "Cancelar"
}
# Typed in the picker's path field: Ctrl+L (which selects the path shown), the path, Enter.
type_path() {
    chord ctrl l
    xdotool type --delay 30 "\$1"; sleep 0.3
    xdotool key Return
}

# 1. The folder typed and a file chosen, then Escape: nothing is added.
open_files_picker
type_path "$WORK/temas nuevos"
SCREEN_REGION=\$PICKER click_text "beta.wav"
keep picker-open
xdotool key Escape
SCREEN_REGION=\$PICKER wait_gone "Cancelar"
# 2. Again, two files chosen (click, Ctrl+click) and accepted with Enter.
open_files_picker
type_path "$WORK/temas nuevos"
SCREEN_REGION=\$PICKER click_text "alfa.wav"
SCREEN_REGION=\$PICKER click_text "gamma.wav" ctrl
keep picker-chosen
xdotool key Return
# The files go into the library in the frame the picker closes (read back from the file below).
SCREEN_REGION=\$PICKER wait_gone "Cancelar"
keep files-added

# 3. The side panel's menu: Escape once the save picker shows the folder typed writes nothing;
# a name typed in that folder writes the list there.
open_export_picker
type_path "$WORK/listas"
SCREEN_REGION=\$PICKER wait_text "carpeta vacía" >/dev/null
keep save-open
xdotool key Escape
SCREEN_REGION=\$PICKER wait_gone "Cancelar"
open_export_picker
type_path "$WORK/listas/mi lista"
for i in \$(seq 1 3000); do [ -f "$WORK/listas/mi lista.m3u8" ] && break; sleep 0.1; done
[ -f "$WORK/listas/mi lista.m3u8" ] || { echo "the list was not written"; exit 1; }
python3 "$HERE/fixtures/close_window.py" "\$win"
for i in \$(seq 1 3000); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "the program did not close"; exit 1; }
wait \$pid
SH
x_run 1280x800x24 bash ${E2E_TRACE:+-x} "$WORK/run.sh"

python3 - "$DATA/biblioteca.db" "$WORK/temas nuevos" <<'PY'
import sqlite3, sys
paths = sorted(r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT path FROM tracks"))
want = [sys.argv[2] + "/alfa.wav", sys.argv[2] + "/gamma.wav"]
assert paths == want, paths
PY
[ "$(ls "$WORK/listas")" = "mi lista.m3u8" ] || { echo "the exported list is not the one chosen"; ls -la "$WORK/listas"; exit 1; }
head -n1 "$WORK/listas/mi lista.m3u8" | grep -q "#EXTM3U" || { echo "not an M3U8 list"; exit 1; }
find "$HOME" -name "*.m3u8" | grep . && { echo "a list was written where it was not asked for"; exit 1; }
echo "ok"
