#!/usr/bin/env bash
# The sound server dies while a deck plays (killed, as a crash or an update's restart does) and
# comes back: the program notices the loss, runs on the simulated output meanwhile, and once the
# server is back makes its connection anew: "Audio disponible: sala", and "sala" carries the
# track again. The program ends normally.
# The output runs at a 50-ms period: a loaded test machine starves a 10-ms one (bench/audio_output.sh
# measures the default period).
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$(realpath "$1")"
source "$FIX/sound_run.sh"

"$SOUND_PYTHON" "$FIX/tone_pair.py" A.wav 120 300 220 330
printf '{"uiVer": 9, "device": "sala", "audioOutMode": 0, "periodMs": 50}' > "$DATA/ajustes.json"

sound_server_start
capture_start sala "$WORK/sala1.raw"
ZOL_FRAME_LOG="$WORK/frames.txt" program_start "$WORK/err.txt" "$PROG" --load "$WORK/A.wav" "$WORK/A.wav" --play
trap 'cat "$WORK/err.txt" >&2 || true; program_stop >/dev/null 2>&1 || true; sound_server_stop; rm -rf "$DATA" "$WORK"' EXIT
fail() { echo "$*"; exit 1; }

wait_status 120 err.txt "Audio: sala (PulseAudio, 44100 Hz)" || fail "the output did not open on sala"
wait_for 300 capture_sounding sala1.raw 220 330 || fail "sala does not carry the track"

# The server goes away.
capture_stop "$WORK/sala1.raw"
sound_server_crash
wait_status 60 err.txt 'Se perdió el dispositivo de audio "sala". Reintentando...' || fail "the loss was not noticed"
simulated() { grep -q 'Funcionando en modo simulado' err.txt; }
wait_for 60 simulated || fail "no simulated output while the server is away"
program_running || fail "the program ended"

# It comes back.
sound_server_launch
back=$(date +%s)
capture_start sala "$WORK/sala2.raw"
wait_status 60 err.txt 'Audio disponible: sala' || fail "the output did not come back to sala"
wait_for 60 capture_sounding sala2.raw 220 330 || fail "sala is silent after the server came back"
echo "sala sounds again $(( $(date +%s) - back )) s after the server came back"
program_stop || fail "the program ended with an error"
grep -qx 'audio_simulated 0' frames.txt || fail "still simulated at the end"
grep -qx 'audio_device sala' frames.txt || fail "not on sala at the end"
grep '^estado' err.txt
echo "ok"
