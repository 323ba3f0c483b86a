#!/usr/bin/env bash
# An output on the system default, on a real sound server: the desktop makes "cascos" the default
# sink while a deck plays. The server moves the stream there, and the program says so and reports
# "cascos" as its device from then on.
# The output runs at a 50-ms period: a loaded test machine starves a 10-ms one.
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$(realpath "$1")"
source "$FIX/sound_run.sh"

"$SOUND_PYTHON" "$FIX/tone_pair.py" A.wav 120 300 220 330
printf '{"uiVer": 9, "device": "", "audioOutMode": 0, "periodMs": 50}' > "$DATA/ajustes.json"

sound_server_start
capture_start sala "$WORK/sala.raw"
capture_start cascos "$WORK/cascos.raw"
ZOL_FRAME_LOG="$WORK/frames.txt" program_start "$WORK/err.txt" "$PROG" --load "$WORK/A.wav" "$WORK/A.wav" --play
trap 'cat "$WORK/err.txt" >&2 || true; program_stop >/dev/null 2>&1 || true; sound_server_stop; rm -rf "$DATA" "$WORK"' EXIT
fail() { echo "$*"; exit 1; }

wait_status 120 err.txt "Audio: sala (PulseAudio, 44100 Hz)" || fail "the output did not open on the default, sala"
wait_for 300 capture_sounding sala.raw 220 330 || fail "sala does not carry the track"
pactl set-default-sink cascos
wait_status 60 err.txt 'La salida predeterminada del sistema es ahora "cascos".' || fail "the new default was not reported"
wait_for 120 capture_sounding cascos.raw 220 330 || fail "the stream did not follow the default to cascos"
program_stop || fail "the program ended with an error"
grep -qx 'audio_device cascos' frames.txt || fail "the device reported at the end is not cascos"
! grep -F 'Se perdió el dispositivo de audio' err.txt || fail "the move was taken for a lost device"
echo "ok"
