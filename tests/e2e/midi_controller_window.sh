#!/usr/bin/env bash
# The controller window drawn by the real program with --midi: without ports (the window must
# change the picture's middle against a run without it), with a script controller for a named
# device (ZOL_MANDO_PRUEBA), and on the scripted back-end with injected messages, once showing a
# card's log and once the monitor tab (ZOL_MANDO_VISTA). Kept in $ZOL_SHOT_KEEP when that is set.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
unset ZOL_MIDI_FAKE ZOL_MANDO_PRUEBA ZOL_MANDO_VISTA
cd "$WORK"

shot() {
    local name="$1"
    shift
    ZOL_SHOT_SECONDS=2 x_run 1600x1000x24 "$PROG" --null-audio "$@" --screenshot "$WORK/$name" \
        2> "$WORK/$name.err" || { cat "$WORK/$name.err"; exit 1; }
    test -s "$WORK/$name" || { echo "no screenshot $name"; exit 1; }
}

# The middle of the picture, where the window is centred.
middle() {
    read -r W H < <(identify -format '%w %h\n' "$1")
    convert "$1" -crop "$((W / 2))x$((H / 2))+$((W / 4))+$((H / 4))" +repage "$2"
}

shot plain.png
shot window.png --midi
middle plain.png plain_mid.png
middle window.png window_mid.png
diff_px="$(compare -metric AE plain_mid.png window_mid.png null: 2>&1 || true)"
[ "${diff_px%%.*}" -gt 20000 ] || { echo "the window did not change the picture ($diff_px pixels)"; exit 1; }
[ -e "$DATA/midi.json" ] || { echo "midi.json missing"; exit 1; }

ZOL_MANDO_PRUEBA=DDJ-FLX4 shot prueba.png --midi

cat > "$WORK/fake.json" <<JSON
{"inputs": [{"name": "DDJ-FLX4"}], "outputs": [{"name": "DDJ-FLX4"}],
 "messages": [{"at": 0.3, "port": 0, "bytes": [144, 11, 127]}, {"at": 0.4, "port": 0, "bytes": [128, 11, 0]},
              {"at": 0.5, "port": 0, "bytes": [176, 19, 64]}]}
JSON
ZOL_MIDI_FAKE="$WORK/fake.json" ZOL_MANDO_VISTA=registro shot registro.png --midi
ZOL_MIDI_FAKE="$WORK/fake.json" ZOL_MANDO_VISTA=4 shot monitor.png --midi
middle registro.png registro_mid.png
middle monitor.png monitor_mid.png
diff_px="$(compare -metric AE registro_mid.png monitor_mid.png null: 2>&1 || true)"
[ "${diff_px%%.*}" -gt 2000 ] || { echo "log and monitor views look the same ($diff_px pixels)"; exit 1; }

if [ -n "${ZOL_SHOT_KEEP:-}" ]; then cp plain.png window.png prueba.png registro.png monitor.png "$ZOL_SHOT_KEEP/"; fi
echo "ok"
