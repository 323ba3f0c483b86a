#!/usr/bin/env bash
# A listed sound card that refuses to open: the output stays simulated for 40 s while two decks
# play a 120 BPM drum loop and the loop station records 3 bars (6 s, asked with the empty rack
# preset). The retry of the simulated output backs off (tries 3 s and then 6 s apart) and a
# failed try never re-prepares the engine, so the loop is recorded whole. The frame log
# (ZOL_FRAME_LOG) carries the figures. Only lower bounds and counts are checked: on a loaded
# machine the tracks take long to load and every try may come late.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"

python3 "$DRUMS" 'A 120.wav' 120 60
python3 "$DRUMS" 'B 120.wav' 120 60 5

ZOL_TEST_UNOPENABLE_OUTPUT="Tarjeta rota" ZOL_FRAME_LOG="$WORK/frames.txt" ZOL_SHOT_SECONDS=40 \
    x_run 1920x1080x24 "$PROG" --null-audio \
    --load "$WORK/A 120.wav" "$WORK/B 120.wav" --play --rack "Vacío" 0 1 0 --rack-loop 3 --screenshot "$WORK/fin.png"
test -s frames.txt || { echo "no frame log"; exit 1; }
cat frames.txt

python3 - "$WORK/frames.txt" <<'PY'
import sys
log = {}
for line in open(sys.argv[1]):
    key, _, value = line.strip().partition(' ')
    log[key] = value
assert log['audio_simulated'] == '1', log
# No try ever re-prepared the engine (the null device runs at the engine's rate).
assert log['engine_rate_changes'] == '0', log
# The back-off rule: the first try no sooner than 3 s, then waits of at least 6, 12, 24 … s, up
# to 60 s. Each wait is the rule's own, whenever the try before it came: a slow frame may delay
# a try (and lengthen that gap), never shorten the next wait.
tries = [float(t) for t in log['audio_attempts'].split()]
assert len(tries) >= 2, tries
gaps = [b - a for a, b in zip(tries, tries[1:])]
assert tries[0] >= 3.0, tries
for k, gap in enumerate(gaps):
    assert gap >= min(6.0 * 2 ** k, 60.0) - 0.01, (k, gaps)
# The 6-second loop was recorded whole and stands ready (3 = ready, 5 = playing).
assert log['looper_state'] in ('3', '5'), log
assert log['loop_bars'] == '3', log
assert abs(float(log['loop_seconds']) - 6.0) < 0.05, log
# Reported, not asserted (frame times depend on the machine): what a try costs the interface.
print('longest try %s ms; longest frame %s ms, %s frames over 50 ms' %
      (log['longest_audio_try_ms'], log['longest_frame_ms'], log['frames_over_50ms']))
PY
echo "ok"
