#!/usr/bin/env bash
# Session recovery with the real program: a run that loads two generated tracks, moves deck A to
# 30 s and plays leaves "sesion.json" clean; a plain restart brings deck A back paused at the same
# place on the same path; a run killed with SIGKILL after its first periodic save leaves the file
# unclean, and the next start shows the warning in the status bar (a clean start does not).
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"
XVFB=(x_run 1920x1080x24)

python3 - <<'PY'
import array, math, wave

def clicks(path, bpm, seconds, rate=44100):
    n = int(seconds * rate)
    pcm = array.array('h', bytes(4 * n))
    beat = 60.0 / bpm
    k = 0
    while k * beat < seconds:
        start = int(round(k * beat * rate))
        for i in range(int(0.01 * rate)):
            if start + i >= n: break
            v = int(20000 * math.exp(-i / rate * 400) * math.sin(2 * math.pi * 1500 * i / rate))
            pcm[2 * (start + i)] = v
            pcm[2 * (start + i) + 1] = v
        k += 1
    with wave.open(path, 'wb') as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(pcm.tobytes())

clicks('Sesión A.wav', 124.0, 150.0)
clicks('Sesión B.wav', 124.0, 150.0)
PY

session() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))' "$DATA/sesion.json" "$1"; }

# Deck A's path and position on the first line of a state dump.
dumped_a() {
    python3 - "$1" "$WORK/Sesión A.wav" <<'PY'
import sys
raw = open(sys.argv[1], 'rb').read().decode('utf-8')
assert raw.endswith('\r\n') and '\n' not in raw.replace('\r\n', ''), repr(raw)
parts = raw.split('\r\n')[0].split(' | ')
assert parts[0] == 'plato 0' and parts[1] == sys.argv[2], parts
print(parts[2][len('pos '):])
PY
}

# 1. Load, move deck A to 30 s, play, dump: deck A is past 30 s; the exit leaves a clean file.
"${XVFB[@]}" "$PROG" --null-audio --load "$WORK/Sesión A.wav" "$WORK/Sesión B.wav" --pos 30 -1 --play \
    --dump-state d.txt
posA=$(dumped_a d.txt)
# How far past 30 s depends on how long the first frames take on a busy machine.
python3 -c "import sys; p = float(sys.argv[1]); assert 30.0 < p < 140.0, p" "$posA"
[ "$(session clean)" = "true" ] || { echo "a normal exit must leave the session clean"; cat "$DATA/sesion.json"; exit 1; }
[ ! -e "$DATA/sesion.json.tmp" ] || { echo "temporary session file left behind"; exit 1; }
saved=$(python3 -c 'import json,sys; d = json.load(open(sys.argv[1]))["decks"][0]; print(d["pos"]); assert d["path"] == sys.argv[2], d' \
    "$DATA/sesion.json" "$WORK/Sesión A.wav")
python3 -c "import sys; a, b = map(float, sys.argv[1:]); assert abs(a - b) < 1.0, (a, b)" "$saved" "$posA"

# 2. A plain restart: deck A comes back on the same path, paused where it was saved.
"${XVFB[@]}" "$PROG" --null-audio --dump-state e.txt
posE=$(dumped_a e.txt)
python3 -c "import sys; a, b = map(float, sys.argv[1:]); assert abs(a - b) < 0.05, ('moved', a, b)" "$posE" "$saved"
grep -q "Sesión B.wav" e.txt || { echo "deck B was not restored"; cat e.txt; exit 1; }

# 3. Killed after more than 5 s of running: the periodic save has marked the session unclean.
cat > "$WORK/kill.sh" <<SH
set -e
"$PROG" --null-audio &
pid=\$!
for i in \$(seq 1 3000); do
    if python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["clean"] is False else 1)' \
        "$DATA/sesion.json" 2>/dev/null; then break; fi
    sleep 0.1
done
kill -KILL \$pid
wait \$pid || true
SH
"${XVFB[@]}" bash "$WORK/kill.sh"
[ "$(session clean)" = "false" ] || { echo "the killed run must leave the session unclean"; exit 1; }

# 4. The next start warns in the status bar; the start after it (clean again) does not. The
# frame log holds the status line's last message at exit, which does not depend on how fast
# frames come; the picture is checked too while the message is still on the bar (12 s): a
# machine slow enough to reach the picture's frame later has taken it down by then. Both
# messages are warnings, so in the picture they are told apart by length: the right end of the
# orange text in the status bar (with the interface's text face the silent-output notice of
# --null-audio ends near x = 313, the session warning near x = 445).
RECOVERED="DJ Brumo Quintes no se cerró bien la última vez: se ha recuperado la sesión (platos en pausa)."
status_field() { sed -n "s/^$2 //p" "$1"; }
warning_end() {
    convert "$1" -gravity SouthWest -crop 700x22+0+0 +repage txt:- | python3 -c '
import re, sys
end = 0
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        x, y, r, g, b = map(int, m.groups())
        if r > 170 and 80 < g < 200 and b < 100: end = max(end, x)
print(end)'
}
ZOL_FRAME_LOG="$WORK/warn-frames.txt" "${XVFB[@]}" "$PROG" --null-audio --screenshot warn.png
ZOL_FRAME_LOG="$WORK/calm-frames.txt" "${XVFB[@]}" "$PROG" --null-audio --screenshot calm.png
[ "$(status_field warn-frames.txt status_text)" = "$RECOVERED" ] \
    || { echo "the unclean-exit warning is not the status message"; cat warn-frames.txt; exit 1; }
[ "$(status_field warn-frames.txt status_warning)" = "1" ] || { echo "the unclean-exit message is not a warning"; exit 1; }
[ "$(status_field calm-frames.txt status_text)" != "$RECOVERED" ] \
    || { echo "a start after a clean exit warns of an unclean one"; exit 1; }
age=$(status_field warn-frames.txt status_age)
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 11.5 else 1)" "$age"; then
    w=$(warning_end warn.png)
    c=$(warning_end calm.png)
    echo "warning text ends at x = $w after the kill, x = $c after a clean exit"
    [ "$w" -gt 400 ] && [ "$c" -lt 360 ] || { echo "the unclean-exit warning is not shown as it should be"; exit 1; }
else
    echo "the picture came $age s after the warning: only the frame log is checked"
fi
grep -q "Sesión A.wav" "$DATA/sesion.json" || { echo "deck A was lost on the way"; exit 1; }
echo "ok"
