#!/usr/bin/env bash
# Runs the self test (--autotest) five times under Xvfb with two generated tracks and prints, for
# each run, every measured value beside the limit its check uses: how far the limits stand from
# what a loaded machine gives. Not part of CI.
#   scripts/selftest_margins.sh [build/djbrumo] [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PROG="${1:-$ROOT/build/djbrumo}"
RUNS="${2:-5}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
python3 "$ROOT/tests/e2e/fixtures/selftest_track.py" "$TMP/A.wav" 128 80 Am
python3 "$ROOT/tests/e2e/fixtures/selftest_track.py" "$TMP/B.wav" 125 80 Em
# One separated song for the stem steps (when sox is there): four stems of 40 s.
make_song() {
    command -v sox >/dev/null || return 0
    local song="$1/stems/cancion"
    mkdir -p "$song"
    sox -n -r 44100 -c 2 -b 16 "$song/voz.flac" synth 40 sine 440 vol 0.3
    sox -n -r 44100 -c 2 -b 16 "$song/bateria.flac" synth 40 pinknoise vol 0.2
    sox -n -r 44100 -c 2 -b 16 "$song/bajo.flac" synth 40 sine 55 vol 0.4
    sox -n -r 44100 -c 2 -b 16 "$song/otros.flac" synth 40 sine 660 vol 0.2
    printf '{"created": 1700000000, "model": "htdemucs", "title": "Cancion"}\n' > "$song/info.json"
}
for i in $(seq 1 "$RUNS"); do
    run="$TMP/run$i"
    mkdir -p "$run/data" "$run/home" "$run/xdg/data" "$run/xdg/config" "$run/xdg/cache"
    make_song "$run/data"
    rc=0
    ZOL_DATA_DIR="$run/data" HOME="$run/home" XDG_DATA_HOME="$run/xdg/data" XDG_CONFIG_HOME="$run/xdg/config" \
        XDG_CACHE_HOME="$run/xdg/cache" xvfb-run -a -s "-screen 0 1920x1080x24" "$PROG" --null-audio \
        --autotest "$TMP/A.wav" "$TMP/B.wav" "$run/informe.txt" >/dev/null 2>&1 || rc=$?
    echo "== run $i (exit $rc)"
    python3 - "$run/informe.txt" <<'PY'
import re, sys
try:
    lines = open(sys.argv[1], 'rb').read()[3:].decode('utf-8').split('\r\n')
except OSError:
    print('  no report'); sys.exit(0)
def find(prefix):
    for l in lines:
        if l[6:].startswith(prefix): return l
    return None
def num(line, pattern):
    m = re.search(pattern, line or '')
    return float(m.group(1)) if m else None
rate = num(lines[1] if len(lines) > 1 else '', r' a (\d+) Hz')
frames = num(find('el dispositivo procesó'), r'procesó (\d+) ')
if frames is not None and rate: print('  frames in 6 s   %10.0f   limit > %.0f' % (frames, rate * 5.5))
elif frames is not None: print('  frames in 6 s   %10.0f   limit > rate x 5.5 (no rate)' % frames)
load = num(find('carga del hilo de audio'), r'audio (-?\d+) %')
if load is not None: print('  dspLoad         %9.0f %%   limit < 50 %%' % load)
bpmA = None
for l in lines:
    if l.startswith('  cargada en A: '):
        bpmA = num(l, r'\(([-\d.]+) BPM\)'); break
syncB = num(find('sync: B a'), r'B a ([-\d.]+) BPM')
if syncB is not None and bpmA is not None: print('  sync dBPM       %10.6f   limit < 0.01' % abs(syncB - bpmA))
phase = num(find('SYNC: A vuelve a sonar'), r'fase ([-\d.]+) pulsos')
if phase is not None: print('  phase (beats)   %10.6f   limit < 0.03' % abs(phase))
dur = re.search(r'(\d+):(\d+\.\d)', find('duración de la grabación') or '')
if dur: print('  recording (s)   %10.1f   limits 16.5 .. 19.5' % (int(dur.group(1)) * 60 + float(dur.group(2))))
level = num(find('nivel RMS de la grabación'), r'grabación (-?\d+) dBFS')
if level is not None: print('  level (dBFS)    %10.0f   limit > -45' % level)
peak = num(find('sin saturación'), r'pico ([\d.]+)')
if peak is not None: print('  peak            %10.6f   limit <= 0.9661' % peak)
keylock = num(find('key lock: el plato avanza'), r'\(([-\d.]+) s en 2 s\)')
if keylock is not None: print('  key lock (s)    %10.6f   limits 2 .. 2.3' % keylock)
stem = find('Separador: el reproductor de stems')
stemPos = re.search(r'pos (\d+):(\d+\.\d)', stem or '')
if stemPos: print('  stem pos (s)    %10.1f   limit > 30' % (int(stemPos.group(1)) * 60 + float(stemPos.group(2))))
stemPeak = num(stem, r'pico ([\d.]+)')
if stemPeak is not None: print('  stem peak       %10.6f   limit > 0.001' % stemPeak)
nudge = None
for l in lines:
    if l.startswith('  [info] empuje máximo con el aro: '):
        nudge = num(l, r'aro: ([-+\d.]+) %')
if nudge is not None: print('  jog-rim nudge   %9.2f %%   limits 1 .. 4 %%' % nudge)
for l in lines:
    if l.startswith('FALLO '): print('  ' + l)
PY
done
