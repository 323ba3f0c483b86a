#!/usr/bin/env bash
# MIDI start-up and "midi.json": on a machine without a sequencer the program starts with no
# ports and prints nothing about MIDI, and leaves "midi.json" in its written form; a damaged
# "midi.json" survives a run that changed nothing; a run on the scripted back-end keeps the
# learned bindings and port choices it read.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
unset ZOL_MIDI_FAKE
cd "$WORK"

run() {
    x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$WORK/s.png" 2> "$WORK/err.txt"
}

# 1. Fresh data folder.
run
if [ ! -e /dev/snd/seq ] && grep -i -E "alsa|seq|midi" "$WORK/err.txt"; then
    echo "MIDI printed something without a sequencer"; exit 1
fi
python3 - "$DATA/midi.json" <<'PY'
import json, sys
raw = open(sys.argv[1], "rb").read().decode("utf-8")
data = json.loads(raw)
assert sorted(data) == ["ajustes", "bindings", "mapeos"], list(data)
assert "\r" not in raw
assert raw.startswith('{\n "ajustes": {\n  "jogBendSens": 1.0,'), raw[:60]
top = [line.split('"')[1] for line in raw.splitlines() if line.startswith(' "')]
assert top == ["ajustes", "bindings", "mapeos"], top
inner = [line.split('"')[1] for line in raw.splitlines() if line.startswith('  "')]
assert inner == sorted(inner) and len(inner) == 7, inner
assert data["bindings"] == [] and data["mapeos"] == {}
assert data["ajustes"] == {"jogBendSens": 1.0, "jogScratchSens": 1.0, "jogSeekSens": 1.0, "leds": True,
                           "pitchInvert": False, "softTakeover": True, "touchScratch": True}, data["ajustes"]
PY
[ ! -e "$DATA/midi.json.tmp" ] || { echo "temporary mapping file left behind"; exit 1; }

# 2. A damaged file is left as it is by a run that changed nothing.
printf '{"bindings": [{"action": "play", "deck": "A"}], "mapeos": {"X": "ninguno"}}' > "$DATA/midi.json"
cp "$DATA/midi.json" "$WORK/damaged.json"
run
cmp "$DATA/midi.json" "$WORK/damaged.json" || { echo "damaged midi.json was replaced"; exit 1; }
[ ! -e "$DATA/midi.json.bak" ] || { echo "backup written though nothing changed"; exit 1; }

# 3. Scripted ports: the bindings and the port choice read at start are written back unchanged.
cat > "$WORK/fake.json" <<JSON
{"inputs": [{"name": "DDJ-WeGO"}, {"name": "Ocupado", "fail": true}],
 "outputs": [{"name": "DDJ-WeGO"}],
 "messages": [{"at": 0.2, "port": 0, "bytes": [144, 11, 127]}],
 "sent": "$WORK/sent.txt"}
JSON
cat > "$DATA/midi.json" <<'JSON'
{"ajustes": {"jogSeekSens": 50}, "bindings": [{"action": "cue", "channel": 1, "data1": 12, "deck": 1}],
 "mapeos": {"DDJ-WeGO": "ninguno"}}
JSON
ZOL_MIDI_FAKE="$WORK/fake.json" run
python3 - "$DATA/midi.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
assert data["mapeos"] == {"DDJ-WeGO": "ninguno"}, data["mapeos"]
assert [(b["action"], b["channel"], b["data1"], b["deck"]) for b in data["bindings"]] == [("cue", 1, 12, 1)]
assert data["ajustes"]["jogSeekSens"] == 8.0, data["ajustes"]  # clamped to the slider's range
PY
echo "ok"
