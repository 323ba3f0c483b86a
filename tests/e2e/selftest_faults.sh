#!/usr/bin/env bash
# The self test's checks can fail: the playback, device, MIDI, key lock, automix and scheduler
# groups (--autotest up to the browser step) run once as they are and once per planted fault,
# and each fault fails the check that watches for it while every other check passes:
#   key lock off (deck B's pitch follows its tempo)  -> "key lock: el plato avanza al +6 %"
#   deck A's grid half a beat off (it sounds late)   -> "SYNC: A vuelve a sonar alineado ..."
#   a loop of three beats                            -> "loop de 4 pulsos activo"
#   a master driven into the limiter                 -> "sin saturación"
#   two silent tracks                                -> master signal and recording level; no
#                                                       tempo, so no sync line and SYNC says why
#   no output device at all                          -> the device switch is skipped, not passed
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
WORK="$ROOT/work"
mkdir -p "$WORK"
cd "$WORK"

python3 "$FIX/selftest_track.py" A.wav 128 80 Am
python3 "$FIX/selftest_track.py" B.wav 125 80 Em
sox -n -r 44100 -c 2 -b 16 silentA.wav trim 0 80
sox -n -r 44100 -c 2 -b 16 silentB.wav trim 0 80

# One run in a data folder of its own: name, fault, track A, track B, extra environment.
run_case() {
    local name="$1" fault="$2" a="$3" b="$4" extra="$5"
    local home="$ROOT/$name"
    mkdir -p "$home/data" "$home/home" "$home/xdg/data" "$home/xdg/config" "$home/xdg/cache" "$home/xdg/state"
    local rc=0
    env ZOL_DATA_DIR="$home/data" HOME="$home/home" XDG_DATA_HOME="$home/xdg/data" \
        XDG_CONFIG_HOME="$home/xdg/config" XDG_CACHE_HOME="$home/xdg/cache" XDG_STATE_HOME="$home/xdg/state" \
        ZOL_TEST_AUTOTEST_FAULT="$fault" ZOL_TEST_AUTOTEST_STOP_AT=30 $extra \
        bash -c '. "$0"; xvfb_program 1920x1080x24 "$@"' "$FIX/xvfb_program.sh" "$PROG" --null-audio \
        --autotest "$WORK/$a" "$WORK/$b" "$WORK/$name.txt" > "$WORK/$name.log" 2>&1 || rc=$?
    echo "$rc" > "$WORK/$name.rc"
}

# Two runs at a time: every wait of the test has a generous limit.
run_case sano "" A.wav B.wav ZOL_TEST_NULL_OUTPUT=1 &
run_case keylock keylock-off A.wav B.wav ZOL_TEST_NULL_OUTPUT=1 &
wait
run_case medio_pulso deck-a-half-beat A.wav B.wav ZOL_TEST_NULL_OUTPUT=1 &
run_case loop3 loop-3-beats A.wav B.wav ZOL_TEST_NULL_OUTPUT=1 &
wait
run_case satura master-clips A.wav B.wav ZOL_TEST_NULL_OUTPUT=1 &
run_case silencio "" silentA.wav silentB.wav ZOL_TEST_NULL_OUTPUT=1 &
wait
run_case sin_salida "" A.wav B.wav "" &
wait

python3 - "$WORK" <<'PY'
import os, sys
work = sys.argv[1]
shown = set()

def report(name):
    path = os.path.join(work, name + '.txt')
    if not os.path.exists(path):
        sys.exit('%s: no report\n%s' % (name, open(os.path.join(work, name + '.log')).read()[-3000:]))
    lines = open(path, 'rb').read()[3:].decode('utf-8').split('\r\n')[:-1]
    rc = int(open(os.path.join(work, name + '.rc')).read())
    if name not in shown:
        shown.add(name)
        print('== %s (exit %d)' % (name, rc))
        print('\n'.join(lines))
    failed = [l[6:] for l in lines if l.startswith('FALLO ')]
    passed = [l[6:] for l in lines if l.startswith('OK    ')]
    assert rc == len(failed), (name, rc, failed)
    assert lines[-1] == ('RESULTADO: todo correcto' if not failed else 'RESULTADO: %d fallo(s)' % len(failed)), lines[-1]
    # The run ended at the browser step: the scheduler's check is the last one.
    assert passed + failed, name
    return lines, passed, failed

def only_failure(name, prefix):
    lines, passed, failed = report(name)
    assert len(failed) == 1 and failed[0].startswith(prefix), (name, failed)
    return lines, passed

def has(checks, prefix):
    return any(c.startswith(prefix) for c in checks)

# Every report first, so that a failure below can be read against all of them.
for name in ['sano', 'keylock', 'medio_pulso', 'loop3', 'satura', 'silencio', 'sin_salida']:
    report(name)

# Without a fault every check passes, the device switch among them.
lines, passed, failed = report('sano')
assert not failed, failed
for want in ['carga de dos pistas en ', 'key lock: el plato avanza al +6 % (',
             'SYNC: A vuelve a sonar alineado con el nuevo MASTER (fase ', 'loop de 4 pulsos activo',
             'sin saturación (pico ', 'cambio entre 1 dispositivos', 'MIDI: tocar el jog activa el scratch',
             'Programador: el evento de la hora actual reproduce el plato A (desde su CUE)']:
    assert has(passed, want), (want, passed)
shift = [l for l in lines if l.startswith('  [info] key lock: el tono del plato B se mueve ')]
assert len(shift) == 1 and abs(float(shift[0].split('mueve ')[1].split(' ')[0])) <= 1.5, shift  # the tolerance of the check itself
assert '  [info] el loop mide ' in '\n'.join(lines)

lines, _ = only_failure('keylock', 'key lock: el plato avanza al +6 % (')
shift = [l for l in lines if l.startswith('  [info] key lock: el tono del plato B se mueve ')]
moved = float(shift[0].split('mueve ')[1].split(' ')[0])
assert 5.0 < moved < 7.0, moved  # +6 % of tempo, +6 % of pitch

lines, _ = only_failure('medio_pulso', 'SYNC: A vuelve a sonar alineado con el nuevo MASTER (fase ')
phase = [l for l in lines if 'SYNC: A vuelve a sonar alineado' in l][0]
assert abs(float(phase.split('(fase ')[1].split(' ')[0])) > 0.4, phase

lines, _ = only_failure('loop3', 'loop de 4 pulsos activo')
assert '  [info] el loop mide 3.0' in '\n'.join(lines), lines

lines, _ = only_failure('satura', 'sin saturación (pico ')
assert any(l.startswith('  [info] el limitador del master recortó ') for l in lines), lines

lines, passed, failed = report('silencio')
for want in ['hay señal en el master', 'nivel RMS de la grabación ']:
    assert has(failed, want), (want, failed)
assert not has(passed + failed, 'sync: B a '), 'a sync line without tempo'
assert '  [aviso] Para sincronizar, los dos platos necesitan BPM.' in lines, 'SYNC did not say why'
loads = [l for l in lines if l.startswith('  cargada en ')]
assert loads and all(l.endswith('(0.000000 BPM)') for l in loads), loads

lines, passed, failed = report('sin_salida')
assert not failed, failed
assert 'cambio entre 0 dispositivos: no hay dispositivos de salida; prueba omitida' in lines, lines
assert not has(passed, 'cambio entre '), passed
print('ok')
PY
