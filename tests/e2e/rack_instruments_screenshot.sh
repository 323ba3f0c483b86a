#!/usr/bin/env bash
# The rack drawn by the real program with the drum machine in the left column and the bass line in
# the right one, the demonstration patterns loaded (--rack-instr): the picture must exist, the
# rack band must hold many colours (grid cells, step lane, knobs), the module choice lands in the
# settings and the run ends cleanly. Kept in $ZOL_SHOT_KEEP when that is set, for looking at.
set -euo pipefail
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
cd "$WORK"
python3 - <<'PY'
import math, struct, wave
for name, f in (("a.wav", 220.0), ("b.wav", 330.0)):
    rate = 44100
    with wave.open(name, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                                 (int(8000 * math.sin(2 * math.pi * f * i / rate)) for i in range(rate * 6))))
PY
ZOL_DATA_DIR="$DATA" ZOL_SHOT_SECONDS=2 xvfb-run -a -s "-screen 0 1920x1080x24" "$PROG" --null-audio \
    --load "$WORK/a.wav" "$WORK/b.wav" --rack "" 4 6 0 --rack-instr --screenshot rack.png
test -s rack.png || { echo "no screenshot"; exit 1; }
read -r W H < <(identify -format '%w %h\n' rack.png)
Y=$((H * 56 / 100))
BH=$((H * 20 / 100))
colours="$(convert rack.png -crop "${W}x${BH}+0+${Y}" +repage -format '%k' info:)"
[ "$colours" -gt 40 ] || { echo "the rack area has only $colours colours"; exit 1; }
python3 - "$DATA/ajustes.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1], encoding="utf-8"))
assert s.get("rackLeft") == 4 and s.get("rackRight") == 6, s
PY
if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp rack.png "$ZOL_SHOT_KEEP/"; fi
echo "ok"
