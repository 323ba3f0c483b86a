#!/usr/bin/env bash
# Dropouts of the output are counted and shown, on a real sound server: the program plays on
# "sala" and is stopped (SIGSTOP) for a third of a second a dozen times, each time longer than
# the device's buffer lasts, as a machine too busy for the period would. Each stop is an output
# underrun: the count grows, one warning with the advice of a longer latency comes, and the
# status bar shows the count (read back by OCR).
# The output runs at a 50-ms period: a loaded test machine starves a 10-ms one.
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$(realpath "$1")"
source "$FIX/sound_run.sh"

"$SOUND_PYTHON" "$FIX/tone_pair.py" A.wav 120 300 220 330
printf '{"uiVer": 9, "device": "sala", "audioOutMode": 0, "periodMs": 50, "winW": 1280, "winH": 800}' > "$DATA/ajustes.json"

sound_server_start
capture_start sala "$WORK/sala.raw"
ZOL_FRAME_LOG="$WORK/frames.txt" program_start "$WORK/err.txt" "$PROG" --load "$WORK/A.wav" "$WORK/A.wav" --play
trap 'cat "$WORK/err.txt" >&2 || true; program_stop >/dev/null 2>&1 || true; sound_server_stop; rm -rf "$DATA" "$WORK"' EXIT
fail() { echo "$*"; exit 1; }

wait_status 120 err.txt "Audio: sala (PulseAudio, 44100 Hz)" || fail "the output did not open on sala"
wait_for 300 capture_sounding sala.raw 220 330 || fail "sala does not carry the track"
pid=$(cat "$PROGRAM_PIDFILE")
# The stops drive the fault; the judgement below waits on what the program says.
for i in $(seq 1 12); do
    kill -STOP "$pid"; sleep 0.35; kill -CONT "$pid"; sleep 0.25
done
wait_status 60 err.txt 'Cortes en la salida de audio: ' || fail "no warning of the dropouts"
grep -F 'o más en 10 s. Prueba una latencia mayor (Audio: salida, latencia y auriculares…).' err.txt || fail "no advice"
[ "$(grep -c 'Cortes en la salida de audio' err.txt)" = 1 ] || fail "more than one warning"
# The status bar's right end shows the count (the screen of the program's own X server, the
# 1280 x 800 window in the middle of its 1920 x 1080 screen).
shown() {
    DISPLAY=$(tr '\0' '\n' < /proc/"$pid"/environ | sed -n 's/^DISPLAY=//p') \
        XAUTHORITY=$(tr '\0' '\n' < /proc/"$pid"/environ | sed -n 's/^XAUTHORITY=//p') \
        import -window root "$WORK/screen.png" &&
        SCREEN_REGION=800x40+800+905 python3 "$FIX/screen_text.py" find "$WORK/screen.png" cortes
}
if ! wait_for 60 shown; then
    [ -z "${E2E_SHOTS:-}" ] || cp "$WORK/screen.png" "$E2E_SHOTS/dropouts-failed.png"
    fail "the status bar does not show the dropouts"
fi
[ -z "${E2E_SHOTS:-}" ] || cp "$WORK/screen.png" "$E2E_SHOTS/dropouts.png"
program_stop || fail "the program ended with an error"
grep '^audio_output_gaps\|^engine_late_periods' frames.txt
gaps=$(sed -n 's/^audio_output_gaps //p' frames.txt)
[ "$gaps" -ge 10 ] || fail "only $gaps gaps counted"
echo "ok"
