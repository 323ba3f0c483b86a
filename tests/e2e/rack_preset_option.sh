#!/usr/bin/env bash
# Two generated tracks, then --rack "Lo-fi" 2 3 0.5 with --rack-xy: at exit "rack.json" holds the
# preset as the current state (slot 1 the vinyl effect, on; the macro at 0.5), no user presets,
# the instruments' object, two-space indentation and sorted keys; "ajustes.json" shows the rack
# open with modules 2 and 3. A second run from no file, with --fx-demo beside another preset,
# stores that preset.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"

python3 "$DRUMS" 'a.wav' 124 20
python3 "$DRUMS" 'b.wav' 126 20

x_run 1920x1080x24 "$PROG" --null-audio --load "$WORK/a.wav" "$WORK/b.wav" \
    --rack "Lo-fi" 2 3 0.5 --rack-xy --dump-state "$WORK/s.txt"
test -s s.txt || { echo "no state dump"; exit 1; }
test -s "$DATA/rack.json" || { echo "no rack.json"; exit 1; }

python3 - "$DATA" <<'PY'
import json, sys
data = sys.argv[1]
raw = open(data + '/rack.json', encoding='utf-8').read()
rack = json.loads(raw)
assert rack['preset'] == 'Lo-fi', rack['preset']
assert rack['presets'] == [], rack['presets']
assert isinstance(rack['instrumentos'], dict) and 'ritmos' in rack['instrumentos'], rack.keys()
station = rack['actual']['estacion']
slot = station['ranuras'][0]
assert slot['tipo'] == 'vinilo' and slot['on'] is True, slot
assert station['macro'] == 0.5, station['macro']
assert station['ranuras'][1]['tipo'] == 'telefono', station['ranuras'][1]
# Two spaces per level, keys in ascending order, text unescaped.
assert raw == json.dumps(rack, indent=2, sort_keys=True, ensure_ascii=False), 'layout differs'
settings = json.load(open(data + '/ajustes.json', encoding='utf-8'))
assert settings['rackOpen'] is True, settings.get('rackOpen')
assert settings['rackLeft'] == 2 and settings['rackRight'] == 3, (settings['rackLeft'], settings['rackRight'])
PY

rm -f "$DATA/rack.json"
x_run 1920x1080x24 "$PROG" --null-audio --load "$WORK/a.wav" "$WORK/b.wav" \
    --rack "Vacío" 0 1 0 --fx-demo 3 12 2 -0.5 --dump-state "$WORK/s2.txt"
test -s s2.txt || { echo "no second state dump"; exit 1; }
python3 - "$DATA" <<'PY'
import json, sys
rack = json.load(open(sys.argv[1] + '/rack.json', encoding='utf-8'))
assert rack['preset'] == 'Vacío', rack['preset']
assert rack['actual']['aislador']['encendido'] is False
PY
echo "ok"
