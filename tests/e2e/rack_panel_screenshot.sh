#!/usr/bin/env bash
# The rack drawn by the real program, in two set-ups: the "Subida techno" preset with the left
# column on the FX station, the right one on the XY pad and HOLD set; then the drum machine on the
# left and the bass line on the right with the demonstration patterns loaded (--rack-instr). Each
# picture must exist, the band of the window where the rack sits must hold many colours (chips,
# slots, pad; grid cells, step lane, knobs), and the module choice lands in the settings. Kept in
# $ZOL_SHOT_KEEP when that is set, for looking at.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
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

# name, left module, right module, fewest colours in the rack band, then the rack options.
shot() {
    local name="$1" left="$2" right="$3" fewest="$4"; shift 4
    local data="$WORK/data-$name"
    mkdir -p "$data"
    ZOL_DATA_DIR="$data" ZOL_SHOT_SECONDS=2 x_run 1920x1080x24 "$PROG" --null-audio \
        --load "$WORK/a.wav" "$WORK/b.wav" "$@" --screenshot "$name.png"
    test -s "$name.png" || { echo "$name: no screenshot"; exit 1; }
    local W H
    read -r W H < <(identify -format '%w %h\n' "$name.png")
    # The rack band: from 56 % to 76 % of the height.
    local colours
    colours="$(convert "$name.png" -crop "${W}x$((H * 20 / 100))+0+$((H * 56 / 100))" +repage -format '%k' info:)"
    [ "$colours" -gt "$fewest" ] || { echo "$name: the rack area has only $colours colours"; exit 1; }
    python3 - "$data/ajustes.json" "$left" "$right" <<'PY'
import json, sys
s = json.load(open(sys.argv[1], encoding="utf-8"))
assert s.get("rackLeft") == int(sys.argv[2]) and s.get("rackRight") == int(sys.argv[3]), s
PY
    if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp "$name.png" "$ZOL_SHOT_KEEP/"; fi
}

shot rack 0 1 50 --rack "Subida techno" 0 1 0.4 --rack-xy
shot rack_instruments 4 6 40 --rack "" 4 6 0 --rack-instr
echo "ok"
