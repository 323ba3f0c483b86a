#!/usr/bin/env bash
# Files that are not what their names say, with the real program: a named pipe called "x.wav"
# given to --load beside a good track and, in another run, named in "sesion.json" as deck A's
# track. No run may hang: each ends by itself with deck A empty and deck B loaded, the session's
# run shows deck A's load error in the status bar, and the pipe is never opened for reading (a
# writer that asks for a reader without waiting still finds none).
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"
XVFB=(x_run 1920x1080x24)
mkfifo "$WORK/x.wav"
python3 "$DRUMS" "$WORK/bueno.wav" 128 8 7

run() {  # name, then the program's own arguments
    local name="$1"; shift
    "${XVFB[@]}" timeout 600 "$PROG" --null-audio "$@" || { echo "$name: the program did not end by itself"; exit 1; }
}

decks_are() {  # dump file: deck A empty, deck B the good track
    local a b
    a=$(sed -n 1p "$1" | awk -F ' [|] ' '{print $2}')
    b=$(sed -n 2p "$1" | awk -F ' [|] ' '{print $2}')
    [ -z "$a" ] && [ "$b" = "$WORK/bueno.wav" ] || { echo "$1: deck A '$a', deck B '$b'"; cat "$1"; exit 1; }
}

# The status bar's left part, where the message is.
status_of() { convert "$1" -gravity SouthWest -crop 900x22+0+0 +repage "$2"; }

# 1. --load of the pipe and a good track.
run load --load "$WORK/x.wav" "$WORK/bueno.wav" --dump-state load.txt
decks_are load.txt

# 2. The same two in the session file of the last run.
session() {
    printf '{"clean": true, "decks": [{"path": "%s", "pos": 1.0}, {"path": "%s", "pos": 0.0}]}' \
        "$WORK/x.wav" "$WORK/bueno.wav" > "$DATA/sesion.json"
}
session
run session-dump --dump-state session.txt
decks_are session.txt
session
ZOL_FRAME_LOG="$WORK/session-frames.txt" ZOL_SHOT_SECONDS=6 run session-shot --screenshot session.png
# The load error is the status line's message, as a warning (read from the frame log, which does
# not depend on how fast frames come).
status_field() { sed -n "s/^$2 //p" "$1"; }
[ "$(status_field session-frames.txt status_text)" = "Plato A: El archivo no existe o no se puede abrir." ] \
    || { echo "the load error is not the status message"; cat session-frames.txt; exit 1; }
[ "$(status_field session-frames.txt status_warning)" = "1" ] || { echo "the load error is not a warning"; exit 1; }
# The picture shows it while the message is still on the bar (12 s): a machine slow enough to
# reach the picture's frame later has taken it down by then.
age=$(status_field session-frames.txt status_age)
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 11.5 else 1)" "$age"; then
    status_of session.png session-status.png
    # A start with no session shows only the silent-output notice there.
    rm -f "$DATA/sesion.json"
    ZOL_SHOT_SECONDS=4 run calm --screenshot calm.png
    status_of calm.png calm-status.png
    differ=$(compare -metric AE session-status.png calm-status.png null: 2>&1 || true)
    echo "status bar pixels that differ from a plain start: $differ"
    [ "${differ%%.*}" -gt 200 ] || { echo "the load error is not shown"; exit 1; }
    # And it is a warning: orange text.
    orange=$(convert session-status.png txt:- | python3 -c '
import re, sys
n = 0
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if not m: continue
    r, g, b = int(m.group(3)), int(m.group(4)), int(m.group(5))
    if r > 120 and r > g + 30 and g > b + 20: n += 1
print(n)')
    [ "$orange" -gt 100 ] || { echo "the load error is not shown as a warning"; exit 1; }
else
    echo "the picture came $age s after the message (a slow machine): only the message is checked"
fi

# Nobody holds the pipe open for reading.
python3 - "$WORK/x.wav" <<'PY'
import errno, os, sys
try:
    os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
except OSError as e:
    assert e.errno == errno.ENXIO, e
else:
    raise SystemExit("a reader holds the pipe open")
PY
echo "ok"
