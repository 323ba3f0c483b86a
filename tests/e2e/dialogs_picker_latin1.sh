#!/usr/bin/env bash
# The program's own picker with names that are not UTF-8 (Latin-1 bytes, as old drives carry), on
# a desktop without zenity, kdialog or a session bus, driven through the window with xdotool and
# read back with OCR. In "temas nuevos": "alfa.wav", "café.wav" in Latin-1 and "zeta.wav", and
# the folders "alfa dir", "Gráficos" in Latin-1 (holding "niño.wav", Latin-1 too) and "zeta dir".
# 1. "Añadir temas → Archivos…": "alfa.wav" clicked, the Latin-1 file (the row between "alfa.wav"
#    and "zeta.wav") Ctrl+clicked, Enter: both in the library, the status counts 2.
# 2. "Añadir temas → Carpeta favorita…": the Latin-1 folder (between "alfa dir" and "zeta dir")
#    chosen: the folder and its file in "biblioteca.db" by their exact bytes.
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
NEW="$WORK/temas nuevos"
mkdir -p "$HOME" "$NEW/alfa dir" "$NEW/zeta dir"
python3 - "$NEW" <<'PY'
import array, math, os, sys, wave
base = os.fsencode(sys.argv[1])
os.makedirs(base + b'/Gr\xe1ficos', exist_ok=True)
for name, hz in ((b'alfa.wav', 440), (b'caf\xe9.wav', 550), (b'zeta.wav', 660), (b'Gr\xe1ficos/ni\xf1o.wav', 770)):
    n = 44100 * 3
    pcm = array.array('h', (int(8000 * math.sin(2 * math.pi * hz * i / 44100)) for i in range(n) for _ in (0, 1)))
    with open(base + b'/' + name, 'wb') as f, wave.open(f, 'wb') as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
        w.writeframes(pcm.tobytes())
PY
printf '{"uiVer": 9, "winW": 1280, "winH": 800}' > "$DATA/ajustes.json"
source "$HERE/fixtures/no_desktop_dialogs.sh"
cd "$WORK"

cat > "$WORK/run.sh" <<SH
set -euo pipefail
WORK="$WORK"; HERE="$HERE"
source "$HERE/fixtures/screen_actions.sh"
source "$HERE/fixtures/window_program.sh"
keep() { [ -z "\${E2E_SHOTS:-}" ] || { shot; cp "$WORK/screen.png" "\$E2E_SHOTS/\$1.png"; }; }
window_start "$WORK/err.txt" env ZOL_STATUS_LOG=1 "$PROG" --null-audio
pid=\$WINDOW_PID
win=\$WINDOW_ID
xdotool windowfocus --sync "\$win"
BROWSER=700x240+380+560 PICKER=760x520+260+140
SCREEN_REGION=\$BROWSER wait_text "Añadir" 120 >/dev/null
open_picker() {
    SCREEN_REGION=\$BROWSER click_until "Añadir" "Carpeta favorita"
    SCREEN_REGION=\$BROWSER click_until "\$1" "Cancelar"
}
type_path() {
    chord ctrl l
    xdotool type --delay 30 "\$1"; sleep 0.3
    xdotool key Return
}
# The row halfway between the rows of two names on the screen: "x y" of the first's x.
between() {
    local a b
    a=\$(SCREEN_REGION=\$PICKER wait_text "\$1") || return 1
    b=\$(SCREEN_REGION=\$PICKER wait_text "\$2") || return 1
    echo "\${a% *} \$(( (\${a#* } + \${b#* }) / 2 ))"
}

# 1. Two files, one of them Latin-1.
open_picker "Archivos"
type_path "$NEW"
SCREEN_REGION=\$PICKER wait_text "zeta.wav" >/dev/null
middle=\$(between "alfa.wav" "zeta.wav")
SCREEN_REGION=\$PICKER click_text "alfa.wav"
click_at \$middle ctrl
keep files-chosen
xdotool key Return
SCREEN_REGION=\$PICKER wait_gone "Cancelar"
for i in \$(seq 1 600); do grep -q 'archivo(s) añadidos' "$WORK/err.txt" && break; sleep 0.1; done

# 2. The Latin-1 folder as a favourite folder.
open_picker "Carpeta favorita"
type_path "$NEW"
SCREEN_REGION=\$PICKER wait_text "zeta dir" >/dev/null
middle=\$(between "alfa dir" "zeta dir")
click_at \$middle
keep folder-chosen
xdotool key Return
SCREEN_REGION=\$PICKER wait_gone "Cancelar"
for i in \$(seq 1 900); do
    python3 -c '
import sqlite3, sys
n = sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM tracks").fetchone()[0]
sys.exit(0 if n >= 3 else 1)' "$DATA/biblioteca.db" 2>/dev/null && break
    sleep 0.2
done
python3 "$HERE/fixtures/close_window.py" "\$win"
for i in \$(seq 1 900); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "the program did not close"; exit 1; }
wait \$pid
SH
x_run 1280x800x24 bash ${E2E_TRACE:+-x} "$WORK/run.sh"

grep -F 'estado: 2 archivo(s) añadidos.' "$WORK/err.txt" || { echo "the status does not count both files"; grep estado "$WORK/err.txt"; exit 1; }
python3 - "$DATA/biblioteca.db" "$NEW" <<'PY'
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.text_factory = bytes
base = os.fsencode(sys.argv[2])
tracks = sorted(r[0] for r in db.execute("SELECT path FROM tracks"))
folders = sorted(r[0] for r in db.execute("SELECT path FROM folders"))
print('tracks', tracks)
print('folders', folders)
want = sorted([base + b'/alfa.wav', base + b'/caf\xe9.wav', base + b'/Gr\xe1ficos/ni\xf1o.wav'])
assert tracks == want, tracks
assert folders == [base + b'/Gr\xe1ficos'], folders
PY
echo "ok"
