#!/usr/bin/env bash
# The self test on songs that sound produced, not on test loops: two General MIDI songs (128 BPM
# and 120 BPM, a kick on every beat under a syncopated sub-bass that is louder than it, claps,
# hats, a pad and a lead) rendered by fluidsynth. The playback, SYNC, recording, MIDI, key lock,
# automix and scheduler groups (--autotest up to the browser step) pass three runs in a row on
# the pair, and once on the 128 BPM song against itself, whose heard phase reads close to 0.
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
WORK="$ROOT/work"
mkdir -p "$WORK"
cd "$WORK"

SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2
render() {
    python3 "$FIX/gm_song.py" "$1.mid" "$2" "$3" "$4"
    fluidsynth -ni -g 0.6 -r 44100 -F "$1.raw.wav" "$SOUNDFONT" "$1.mid" > /dev/null 2>&1
    # Loud as a mastered song: compressed, then up to 1 dB below full scale.
    sox "$1.raw.wav" -b 16 "$1.wav" compand 0.01,0.2 -60,-60,-30,-15,0,-6 0 gain -n -1
}
render cancion128 128 48 2
render cancion120 120 44 3

run_case() {
    local name="$1" a="$2" b="$3"
    local home="$ROOT/$name"
    mkdir -p "$home/data" "$home/home" "$home/xdg/data" "$home/xdg/config" "$home/xdg/cache" "$home/xdg/state"
    local rc=0
    env ZOL_DATA_DIR="$home/data" HOME="$home/home" XDG_DATA_HOME="$home/xdg/data" \
        XDG_CONFIG_HOME="$home/xdg/config" XDG_CACHE_HOME="$home/xdg/cache" XDG_STATE_HOME="$home/xdg/state" \
        ZOL_TEST_AUTOTEST_STOP_AT=30 ZOL_TEST_NULL_OUTPUT=1 \
        bash -c '. "$0"; xvfb_program 1920x1080x24 "$@"' "$FIX/xvfb_program.sh" "$PROG" --null-audio \
        --autotest "$WORK/$a" "$WORK/$b" "$WORK/$name.txt" > "$WORK/$name.log" 2>&1 || rc=$?
    echo "$rc" > "$WORK/$name.rc"
}

run_case par1 cancion128.wav cancion120.wav &
run_case misma cancion128.wav cancion128.wav &
wait
run_case par2 cancion128.wav cancion120.wav &
run_case par3 cancion128.wav cancion120.wav &
wait

python3 - "$WORK" <<'PY'
import os, sys
work = sys.argv[1]
bad = []
for name in ['par1', 'par2', 'par3', 'misma']:
    path = os.path.join(work, name + '.txt')
    if not os.path.exists(path):
        sys.exit('%s: no report\n%s' % (name, open(os.path.join(work, name + '.log')).read()[-3000:]))
    lines = open(path, 'rb').read()[3:].decode('utf-8').split('\r\n')[:-1]
    rc = int(open(os.path.join(work, name + '.rc')).read())
    print('== %s (exit %d)' % (name, rc))
    print('\n'.join(lines))
    failed = [l for l in lines if l.startswith('FALLO ')]
    if rc != 0 or failed or lines[-1] != 'RESULTADO: todo correcto':
        bad.append((name, rc, failed))
    checks = [l[6:] for l in lines if l.startswith('OK    ')]
    for want in ['ambos platos avanzan', 'sync: B a ', 'SYNC: B conserva el tempo al pasar a MASTER (',
                 'SYNC: A vuelve a sonar alineado con el nuevo MASTER (fase ', 'duración de la grabación ',
                 'sin muestras perdidas', 'key lock: el plato avanza al +6 % (']:
        if not any(c.startswith(want) for c in checks):
            bad.append((name, 'missing', want))
    if name == 'misma':
        phase = [c for c in checks if c.startswith('SYNC: A vuelve a sonar alineado')]
        if phase and abs(float(phase[0].split('(fase ')[1].split(' ')[0])) > 0.015:
            bad.append((name, 'the same song against itself', phase[0]))
assert not bad, bad
print('ok')
PY
