#!/usr/bin/env bash
# Two generated drum tracks at 128 and 126 BPM loaded from the command line, deck A moved to
# 30 s, both started, deck B synced to A: the state dump (CR LF lines) shows deck A past 30 s and
# deck B playing at the pitch that matches 128 BPM. Files the decks cannot take leave them empty
# and the dump still comes, on time.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
PROG="$1"
DATA="$(mktemp -d)"
DATA2="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$DATA2" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"

python3 "$DRUMS" 'A 128.wav' 128 90
python3 "$DRUMS" 'B 126.wav' 126 90

x_run 1920x1080x24 "$PROG" --null-audio --load "$WORK/A 128.wav" "$WORK/B 126.wav" \
    --pos 30 -1 --play --sync --dump-state d.txt
test -s d.txt || { echo "no state dump"; exit 1; }
cat d.txt

python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
raw = open(work + '/d.txt', 'rb').read().decode('utf-8')
assert raw.endswith('\r\n'), repr(raw[-10:])
lines = raw.split('\r\n')[:-1]
assert len(lines) == 3, lines
assert '\n' not in raw.replace('\r\n', ''), 'bare line feed'

def deck(line, number, name):
    parts = line.split(' | ')
    assert parts[0] == 'plato %d' % number, parts
    assert parts[1] == work + '/' + name, parts
    assert parts[4] == 'keylock 0' and parts[5] == 'fader 0.8', parts
    return float(parts[2][len('pos '):]), float(parts[3][len('pitch '):])

posA, pitchA = deck(lines[0], 0, 'A 128.wav')
posB, pitchB = deck(lines[1], 1, 'B 126.wav')
assert posA > 30.0 and posA < 89.0, posA     # how far past 30 s: how slow the first frames were
assert pitchA == 0.0, pitchA
assert posB > 0.1, posB                       # deck B was started too
want = 128.0 / 126.0 - 1.0                     # +1.587 %, the pitch that puts 126 on 128
assert abs(pitchB - want) < 4e-4, (pitchB, want)
assert lines[2] == 'crossfader 0.5', lines[2]
PY

# Formats the decks do not take: no load starts, both decks stay empty, the dump comes at once.
# A fresh data folder, so the decks of the first run are not restored from its session.
export ZOL_DATA_DIR="$DATA2"
printf 'FORM' > "$WORK/tema.aiff"
printf 'data' > "$WORK/sin_extension"
ZOL_FRAME_LOG="$WORK/frames.txt" x_run 1920x1080x24 "$PROG" --null-audio \
    --load "$WORK/tema.aiff" "$WORK/sin_extension" --play --sync --dump-state e.txt
printf 'plato 0 |  | pos 0 | pitch 0 | keylock 0 | fader 0.8\r\nplato 1 |  | pos 0 | pitch 0 | keylock 0 | fader 0.8\r\ncrossfader 0.5\r\n' > want.txt
cmp e.txt want.txt || { echo "unexpected dump for refused files:"; cat -A e.txt; exit 1; }
# The dump comes from the idle rule (past frame 120, 30 frames without a load), never from the
# 1800-frame limit: counted in frames, so a busy machine cannot make it fail.
frames=$(awk '$1 == "frames" {print $2}' frames.txt)
[ -n "$frames" ] && [ "$frames" -lt 600 ] || { echo "dump waited ${frames:-?} frames for loads that never started"; exit 1; }
[ ! -e e.txt.tmp ] && [ ! -e d.txt.tmp ] || { echo "temporary dump left behind"; exit 1; }
echo "ok"
