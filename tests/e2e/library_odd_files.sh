#!/usr/bin/env bash
# Files that are not what their names say, with the real program: a named pipe called "x.wav"
# given to --load and, in a second run, named in "sesion.json" as deck A's track. Neither run may
# hang: each starts, draws, leaves deck A empty, ends by itself, and the pipe is never opened for
# reading (a writer that waits for a reader is still waiting afterwards). The status bar carries
# the load error, a warning longer than the silent-output notice of --null-audio.
set -euo pipefail
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"
XVFB=(xvfb-run -a -s "-screen 0 1920x1080x24")
mkfifo "$WORK/x.wav"

# Right end of the orange (warning) text in the status bar.
warning_end() {
    convert "$1" -gravity SouthWest -crop 900x22+0+0 +repage txt:- | python3 -c '
import re, sys
end = 0
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        x, y, r, g, b = map(int, m.groups())
        if r > 170 and 80 < g < 200 and b < 100: end = max(end, x)
print(end)'
}

deck_a() { head -n 1 "$1" | awk -F ' \\| ' '{print $2}'; }

run() {  # name, then the program's own arguments
    local name="$1"; shift
    ZOL_SHOT_SECONDS=4 timeout 120 "${XVFB[@]}" "$PROG" --null-audio --screenshot "$name.png" --dump-state "$name.txt" "$@" \
        || { echo "$name: the program did not end by itself (status $?)"; exit 1; }
    [ -s "$name.png" ] || { echo "$name: no screenshot"; exit 1; }
    [ -z "$(deck_a "$name.txt")" ] || { echo "$name: deck A holds $(deck_a "$name.txt")"; exit 1; }
}

# A plain start for the width of the silent-output notice alone.
run calm
calm=$(warning_end calm.png)

# 1. --load of the pipe.
run load --load "$WORK/x.wav"
w=$(warning_end load.png)
echo "warning text ends at x = $w with the pipe in --load, x = $calm without"
[ "$w" -gt $((calm + 40)) ] || { echo "the load error is not shown"; exit 1; }

# 2. The pipe as deck A's track in the session file of an unclean exit.
printf '{"clean": false, "decks": [{"path": "%s", "pos": 12.0}]}' "$WORK/x.wav" > "$DATA/sesion.json"
run session
w=$(warning_end session.png)
echo "warning text ends at x = $w with the pipe in sesion.json"
[ "$w" -gt "$calm" ] || { echo "no warning shown for the session's pipe"; exit 1; }

# Nobody opened the pipe for reading: a non-blocking writer still finds no reader.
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
