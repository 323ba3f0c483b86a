#!/usr/bin/env bash
# The headphones' device unplugged while a deck is cued, on a real sound server: the output on
# "sala", the headphones on "cascos", the mix recording. Deck A plays on air (220 and 330 Hz),
# deck B (1760 and 2640 Hz) is cued with its fader at 0 and the headphone mix all cue.
# 1. "cascos" unloaded: the warning names "cascos", "sala" goes on carrying deck A and never the
#    cued deck B, and the recording goes on (no "Grabación guardada", its ".wav.tmp" still there).
# 2. "cascos" loaded again: "Auriculares disponibles: cascos", and "cascos" carries deck B again.
# The program ends normally, leaving a whole recording with deck A and without deck B.
# The output runs at a 50-ms period: a loaded test machine starves a 10-ms one (bench/audio_output.sh
# measures the default period).
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$(realpath "$1")"
source "$FIX/sound_run.sh"
mkdir -p rec

"$SOUND_PYTHON" "$FIX/tone_pair.py" A.wav 120 300 220 330
"$SOUND_PYTHON" "$FIX/tone_pair.py" B.wav 120 300 1760 2640
printf '{"uiVer": 9, "recFolder": "%s/rec", "device": "sala", "hpDevice": "cascos", "audioOutMode": 1, "hpRouting": 1, "hpMix": 0.0, "periodMs": 50}' \
    "$WORK" > "$DATA/ajustes.json"
# Deck A on air, deck B cued with its fader down, the crossfader in the middle.
printf '{"clean": true, "crossfader": 0.5, "decks": [{"path": "", "pfl": false, "fader": 0.8}, {"path": "", "pfl": true, "fader": 0.0}]}' \
    > "$DATA/sesion.json"
python3 "$FIX/schedule_now.py" "$DATA/programador.json" 0

sound_server_start
capture_start sala "$WORK/sala1.raw"
capture_start cascos "$WORK/cascos1.raw"
ZOL_FRAME_LOG="$WORK/frames.txt" program_start "$WORK/err.txt" "$PROG" --load "$WORK/A.wav" "$WORK/B.wav" --play
trap 'cat "$WORK/err.txt" >&2 || true; program_stop >/dev/null 2>&1 || true; sound_server_stop; rm -rf "$DATA" "$WORK"' EXIT
fail() { echo "$*"; exit 1; }

wait_status 120 err.txt "Audio: sala (PulseAudio, 44100 Hz)" || fail "the output did not open on sala"
wait_status 120 err.txt "Grabando en " || fail "the recording did not start"
wait_for 300 capture_sounding sala1.raw 220 330 || fail "sala does not carry deck A"
wait_for 300 capture_sounding cascos1.raw 1760 2640 || fail "cascos does not carry the cued deck B"

# 1. The headphones go.
sink_unload cascos
wait_status 60 err.txt 'Se perdió el dispositivo de auriculares "cascos". La salida sigue en "sala".' ||
    fail "no warning naming cascos"
capture_start sala "$WORK/sala2.raw"
grown() { [ "$(file_bytes sala2.raw)" -ge $(( 8 * SOUND_RATE * 8 )) ]; }
wait_for 240 grown || fail "the capture of sala stopped growing"
program_running || fail "the program ended"
! grep -F 'Grabación guardada' err.txt || fail "the recording stopped with the headphones"
ls rec/*.wav.tmp >/dev/null 2>&1 || fail "no recording running"

# 2. The headphones come back.
sink_load cascos
capture_start cascos "$WORK/cascos2.raw"
wait_status 120 err.txt 'Auriculares disponibles: cascos' || fail "the headphones did not come back"
wait_for 240 capture_sounding cascos2.raw 1760 2640 || fail "cascos is silent after its return"
program_stop || fail "the program ended with an error"
capture_stop "$WORK/sala2.raw"
capture_stop "$WORK/cascos2.raw"
grep -qx 'audio_headphone_device cascos' frames.txt || fail "the headphone device is not back at the end"
grep -qx 'audio_output_mode 2' frames.txt || fail "not routed to two devices at the end"
ls rec/*.wav.tmp >/dev/null 2>&1 && fail "a .wav.tmp was left"

"$SOUND_PYTHON" - "$WORK" "$FIX" <<'PY'
import glob, sys
sys.path.insert(0, sys.argv[2])
import sound_compare as sc
work = sys.argv[1]
rate = 44100
floor = 0.003  # -50 dBFS
def levels(x):
    return [sc.tone_level(x, rate, hz) for hz in (220, 330, 1760, 2640)]
# "sala" after the headphones went: a second in, six seconds of deck A and nothing of deck B.
sala = sc.capture(work + '/sala2.raw')
assert len(sala) >= 8 * rate, len(sala)
ls = levels(sala[rate:7 * rate])
print('sala without headphones  A %.4f %.4f  B %.4f %.4f' % tuple(ls))
assert min(ls[:2]) > floor, ls
assert max(ls[2:]) < min(ls[:2]) / 31.6, ls
# One recording, which went on across the loss: deck A and nothing of deck B, all through.
wavs = glob.glob(work + '/rec/*.wav')
assert len(wavs) == 1, wavs
r, rec = sc.wav(wavs[0])
print('recording %.1f s' % (len(rec) / r))
assert len(rec) > 10 * r
sounding = 0
for start in range(0, len(rec) - 3 * r, 3 * r):
    lr = levels(rec[start:start + 3 * r])
    sounding += min(lr[:2]) > floor
    assert max(lr[2:]) < max(min(lr[:2]), floor) / 31.6, (start / r, lr)
assert sounding >= 3, sounding
PY
echo "ok"
