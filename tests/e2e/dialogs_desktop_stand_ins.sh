#!/usr/bin/env bash
# Desktop dialogs that misbehave, driven through the window with xdotool and read back with OCR:
# stand-in zenity programs on PATH (no kdialog, no session bus), the mix recording.
# 1. A zenity that never answers: "Añadir temas → Archivos…" shows "Esperando al diálogo del
#    escritorio…"; Escape gives up on it (the stand-in is ended) and the window answers again;
#    opened again, a SIGTERM ends the stand-in and the program, whose recording is finished.
# 2. A zenity that fails as one without a display does (exit 1, a GTK error on its error output):
#    the failure is logged and the program's own picker comes up at once.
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
mkdir -p "$HOME" "$WORK/stand-in" "$WORK/rec"
source "$HERE/fixtures/no_desktop_dialogs.sh"
export PATH="$WORK/stand-in:$PATH"
cd "$WORK"

# $1 = "hang" or "fail".
write_stand_in() {
    if [ "$1" = hang ]; then
        cat > "$WORK/stand-in/zenity" <<SH
#!/bin/sh
echo \$\$ > "$WORK/zenity.pid"
exec /bin/sleep 100000
SH
    else
        cat > "$WORK/stand-in/zenity" <<'SH'
#!/bin/sh
echo "(zenity:4242): Gtk-WARNING **: 10:00:00.000: cannot open display: :99" >&2
exit 1
SH
    fi
    chmod +x "$WORK/stand-in/zenity"
}

cat > "$WORK/run.sh" <<SH
set -euo pipefail
WORK="$WORK"; HERE="$HERE"; how="\$1"
source "$HERE/fixtures/screen_actions.sh"
source "$HERE/fixtures/window_program.sh"
keep() { [ -z "\${E2E_SHOTS:-}" ] || { shot; cp "$WORK/screen.png" "\$E2E_SHOTS/\$how-\$1.png"; }; }
window_start "$WORK/err-\$how.txt" "$PROG" --null-audio
pid=\$WINDOW_PID
win=\$WINDOW_ID
xdotool windowfocus --sync "\$win"
BROWSER=700x240+380+560 MIDDLE=760x520+260+140
SCREEN_REGION=\$BROWSER wait_text "Añadir" 120 >/dev/null
open_files() {
    SCREEN_REGION=\$BROWSER click_until "Añadir" "Carpeta favorita"
    SCREEN_REGION=\$BROWSER TARGET_REGION=\$MIDDLE click_until "Archivos" "\$1"
}
stand_in_gone() {
    local p; p=\$(cat "$WORK/zenity.pid")
    for i in \$(seq 1 300); do
        ps -o stat= -p "\$p" 2>/dev/null | grep -qv Z || return 0
        sleep 0.1
    done
    return 1
}
if [ "\$how" = hang ]; then
    for i in \$(seq 1 1200); do ls "$WORK/rec/"*.wav.tmp >/dev/null 2>&1 && break; sleep 0.1; done
    ls "$WORK/rec/"*.wav.tmp >/dev/null 2>&1 || { kill -KILL \$pid; echo "the recording never started"; exit 1; }
    open_files "Esperando"
    keep waiting
    [ -s "$WORK/zenity.pid" ] || { kill -KILL \$pid; echo "the stand-in did not start"; exit 1; }
    xdotool key Escape
    SCREEN_REGION=\$MIDDLE wait_gone "Esperando" || { kill -KILL \$pid; echo "Escape did not give up on the dialog"; exit 1; }
    stand_in_gone || { kill -KILL \$pid; echo "the stand-in still runs after Escape"; exit 1; }
    # The window answers again: its menu opens.
    rm -f "$WORK/zenity.pid"
    open_files "Esperando"
    for i in \$(seq 1 100); do [ -s "$WORK/zenity.pid" ] && break; sleep 0.1; done
    kill -TERM \$pid
    for i in \$(seq 1 150); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
    kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "still running 15 s after SIGTERM"; exit 1; }
    wait \$pid || true
    stand_in_gone || { echo "the stand-in still runs after the program ended"; exit 1; }
else
    open_files "Cancelar"
    keep in-app-picker
    xdotool key Escape
    SCREEN_REGION=\$MIDDLE wait_gone "Cancelar"
    python3 "$HERE/fixtures/close_window.py" "\$win"
    for i in \$(seq 1 900); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
    kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "the program did not close"; exit 1; }
    wait \$pid
fi
SH

# 1. The stand-in that never answers, while the mix records.
write_stand_in hang
printf '{"uiVer": 9, "recFolder": "%s/rec", "winW": 1280, "winH": 800}' "$WORK" > "$DATA/ajustes.json"
python3 "$HERE/fixtures/schedule_now.py" "$DATA/programador.json" 0
x_run 1280x800x24 bash ${E2E_TRACE:+-x} "$WORK/run.sh" hang
ls "$WORK/rec/"*.wav.tmp >/dev/null 2>&1 && { echo "a .wav.tmp was left"; exit 1; }
ls "$WORK/rec/"*.wav >/dev/null 2>&1 || { echo "no finished recording"; exit 1; }
rm -f "$DATA/programador.json"

# 2. The stand-in that fails: logged, and the program's own picker instead.
write_stand_in fail
printf '{"uiVer": 9, "winW": 1280, "winH": 800}' > "$DATA/ajustes.json"
x_run 1280x800x24 bash ${E2E_TRACE:+-x} "$WORK/run.sh" fail
grep -F 'diálogo del escritorio: zenity terminó con el código 1: (zenity:4242): Gtk-WARNING **: 10:00:00.000: cannot open display: :99' \
    "$WORK/err-fail.txt" || { echo "the failure was not logged"; cat "$WORK/err-fail.txt"; exit 1; }
echo "ok"
