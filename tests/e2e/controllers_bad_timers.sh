#!/usr/bin/env bash
# Live script controllers (ZOL_MANDO_PRUEBA, mappings from ZOL_MANDOS_DIR) whose timers would
# starve the window: timers that re-arm themselves at 1 ms, ten thousand timers, and timers that
# each run just under the per-call budget. For each, the real window keeps presenting frames
# after the mapping is stopped, and the stop is told in Spanish on the status line and in the
# controller's log. Frame times depend on the machine: they are printed as figures, and only the
# frames that keep coming are a pass condition.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
export HOME="$WORK/home"
mkdir -p "$HOME" "$WORK/mandos"
unset ZOL_MIDI_FAKE ZOL_MANDO_PRUEBA
export ZOL_MANDOS_DIR="$WORK/mandos"
cd "$WORK"

# mapping <file stem> <name> <script body of init>
mapping() {
    cat > "mandos/$1.js" <<JS
var B = {};
B.busy = function (ms) { var end = Date.now() + ms; while (Date.now() < end) {} };
B.init = function () { $3 };
B.shutdown = function () {};
JS
    cat > "mandos/$1.midi.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<MixxxControllerPreset schemaVersion="1">
  <info><name>$2</name></info>
  <controller id="$1"><scriptfiles><file filename="$1.js" functionprefix="B"/></scriptfiles>
  <controls/><outputs/></controller>
</MixxxControllerPreset>
XML
}
mapping rearme "Frenazo Rearme" \
    'for (var i = 0; i < 8; i++) { var tick = function () { B.busy(20); engine.beginTimer(1, tick, true); }; engine.beginTimer(1, tick, true); }'
mapping diezmil "Frenazo Diezmil" \
    'for (var i = 0; i < 10000; i++) engine.beginTimer(1, function () { var s = 0; for (var k = 0; k < 300; k++) s += k; }, false);'
mapping limite "Frenazo Limite" \
    'engine.beginTimer(20, function () { B.busy(420); }, false);'

XVFB=(x_run 1600x1000x24)
# The run lasts at least 300 frames and 8 s: the stops are reached by frames of script work (the
# re-arming timers), by seconds of timers overdue (ten thousand timers) or at once, so a loaded
# machine's slow frames lengthen the run instead of ending it before the stop.
for m in Rearme Diezmil Limite; do
    rm -f frames.txt
    ZOL_MANDO_PRUEBA="Frenazo $m" ZOL_FRAME_LOG="$WORK/frames.txt" ZOL_SHOT_SECONDS=8 ZOL_SHOT_FRAMES=300 "${XVFB[@]}" timeout 900 \
        "$PROG" --null-audio --screenshot "$WORK/$m.png" 2> "$WORK/$m.err" || { cat "$WORK/$m.err"; echo "$m: the program did not end by itself"; exit 1; }
    field() { sed -n "s/^$1 //p" frames.txt; }
    echo "$m: frames $(field frames), longest $(field longest_frame_ms) ms, over 50 ms $(field frames_over_50ms);" \
         "after the stop: $(field frames_after_status) frames, longest $(field longest_frame_after_status_ms) ms," \
         "over 50 ms $(field frames_over_50ms_after_status) (the last frame writes the screenshot)"
    [ "$(field status_text)" = "El mapeo Frenazo $m se ha detenido: su script frenaba la ventana." ] ||
        { cat frames.txt; echo "$m: not stopped with its message"; exit 1; }
    grep -q "^controller_log Frenazo $m: .*El mapeo Frenazo $m se ha detenido: su script ocupaba demasiado tiempo de cada imagen" frames.txt ||
        { cat frames.txt; echo "$m: the controller's log does not tell the stop"; exit 1; }
    # The window keeps drawing once the mapping is stopped (generous: a few frames a second).
    [ "$(field frames_after_status)" -ge 20 ] || { cat frames.txt; echo "$m: the window stopped drawing"; exit 1; }
done
echo "ok"
