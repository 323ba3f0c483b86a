#!/usr/bin/env bash
# The program's own self test (--autotest) through the real window, engine and library: two
# generated tracks (80 s, 128 and 125 BPM, peak 0.5) give exit 0 and a report of passed checks
# in UTF-8 with a byte-order mark and CR LF lines, while the user's settings, session and rack
# files stay byte for byte as a plain start wrote them. A text file as track A ends the test at
# the 40-s load limit with exit 1; two arguments after --autotest start no test; a report that
# cannot be written is said on stderr and counts as a failure.
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$1"
ROOT="$(mktemp -d)"
trap 'chmod -R u+w "$ROOT" 2>/dev/null || true; rm -rf "$ROOT"' EXIT
# The test writes into the data folder, the recordings folder and the library: all temporary.
export ZOL_DATA_DIR="$ROOT/data" HOME="$ROOT/home" XDG_DATA_HOME="$ROOT/xdg/data" \
    XDG_CONFIG_HOME="$ROOT/xdg/config" XDG_CACHE_HOME="$ROOT/xdg/cache" XDG_STATE_HOME="$ROOT/xdg/state"
mkdir -p "$ZOL_DATA_DIR" "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
WORK="$ROOT/work"
mkdir -p "$WORK"
cd "$WORK"
# The null back-end's device stands in for a sound card, so that the device switch has one to open.
. "$FIX/xvfb_program.sh"
run() { ZOL_TEST_NULL_OUTPUT=1 xvfb_program 1920x1080x24 "$PROG" --null-audio "$@"; }

python3 "$FIX/selftest_track.py" A.wav 128 80
python3 "$FIX/selftest_track.py" B.wav 125 80

# A plain start writes the files the self test must leave alone.
run --screenshot "$WORK/plain.png"
SAVED="$ROOT/saved"
mkdir -p "$SAVED"
for f in ajustes.json sesion.json rack.json; do
    test -s "$ZOL_DATA_DIR/$f" || { echo "a plain start wrote no $f"; exit 1; }
    cp "$ZOL_DATA_DIR/$f" "$SAVED/$f"
done
rm -f plain.png

check_files_kept() {
    for f in ajustes.json sesion.json rack.json; do
        cmp "$SAVED/$f" "$ZOL_DATA_DIR/$f" || { echo "$f changed during the self test"; exit 1; }
    done
}

# 1. The whole run passes.
rc=0
run --autotest "$WORK/A.wav" "$WORK/B.wav" "$WORK/informe.txt" || rc=$?
test -f informe.txt || { echo "no report (exit $rc)"; exit 1; }
cat informe.txt
[ "$rc" -eq 0 ] || { echo "self test exit code $rc"; exit 1; }
python3 - "$WORK/informe.txt" <<'PY'
import sys
raw = open(sys.argv[1], 'rb').read()
assert raw.startswith(b'\xef\xbb\xbf'), raw[:8]
text = raw[3:].decode('utf-8')
assert text.endswith('\r\n'), repr(text[-10:])
assert '\n' not in text.replace('\r\n', '') and '\r' not in text.replace('\r\n', ''), 'stray line break'
lines = text.split('\r\n')[:-1]
assert lines[0] == '== Prueba automática de DJ Brumo Quintes ==', lines[0]
assert lines[1].startswith('Audio: ') and ' Hz, periodo ' in lines[1] and lines[1].endswith(' fotogramas'), lines[1]
assert lines[-1] == 'RESULTADO: todo correcto', lines[-1]
checks = [l for l in lines if l.startswith('OK    ') or l.startswith('FALLO ')]
failed = [l for l in checks if not l.startswith('OK    ')]
assert not failed, failed
texts = [l[6:] for l in checks]
wanted = ['carga de dos pistas en ', 'el dispositivo procesó ', 'ambos platos avanzan (A ', 'reproducción simultánea',
          'hay señal en el master', 'carga del hilo de audio ', 'sync: B a ',
          'SYNC: con SYNC solo en B, A marca el tempo', 'SYNC en los dos platos: A sigue siendo el MASTER',
          'SYNC: el MASTER mueve su pitch sin perder el SYNC y B le sigue (', 'SYNC: al parar el MASTER (A), manda el que suena (B)',
          'SYNC: B conserva el tempo al pasar a MASTER (', 'SYNC: A vuelve a sonar alineado con el nuevo MASTER (fase ',
          'loop de 4 pulsos activo', 'posición dentro del loop', 'hot cue 1 fijado', 'archivo incompatible rechazado: "',
          'el plato B sigue sonando tras el error', 'el archivo incompatible no entra en la biblioteca',
          'la grabación se puede abrir: ', 'duración de la grabación ', 'nivel RMS de la grabación ', 'sin saturación (pico ',
          'sin muestras perdidas', 'la grabación se reproduce en el plato A (', 'cambio entre 1 dispositivos',
          'la posición se conserva al cambiar de dispositivo', 'sigue sonando tras los cambios de dispositivo']
# The playback steps come first; the later groups have their own end-to-end test.
assert len(texts) >= len(wanted), (len(texts), texts)
for got, want in zip(texts, wanted):
    assert got.startswith(want), (got, want)
loads = [l for l in lines if l.startswith('  cargada en ')]
assert any(l.startswith('  cargada en A: ') and l.endswith(' BPM)') for l in loads), loads
assert any(l.startswith('  cargada en B: ') for l in loads), loads
assert any(l.startswith('  [info] ') or l.startswith('  [aviso] ') for l in lines), 'no status lines'
print('report ok:', len(checks), 'checks')
PY
check_files_kept
[ ! -e "$ZOL_DATA_DIR/prueba_incompatible.mp3" ] || { echo "the fake MP3 was left behind"; exit 1; }

# 2. A text file as track A: the loads never finish, the test ends at its 40-s limit.
printf 'esto no es una pista\n' > texto.txt
start=$(date +%s)
rc=0
run --autotest "$WORK/texto.txt" "$WORK/B.wav" "$WORK/informe2.txt" || rc=$?
took=$(( $(date +%s) - start ))
cat informe2.txt || true
[ "$rc" -eq 1 ] || { echo "a text file as track A gave exit $rc"; exit 1; }
[ "$took" -ge 40 ] || { echo "the load limit ended after only $took s"; exit 1; }
python3 - "$WORK/informe2.txt" <<'PY'
import sys
raw = open(sys.argv[1], 'rb').read()
assert raw.startswith(b'\xef\xbb\xbf')
lines = raw[3:].decode('utf-8').split('\r\n')[:-1]
assert lines[0].startswith('== ') and lines[1].startswith('Audio: '), lines[:2]
checks = [l for l in lines if l.startswith('OK    ') or l.startswith('FALLO ')]
assert checks == ['FALLO las pistas no se cargaron en 40 s'], checks
assert lines[-1] == 'RESULTADO: 1 fallo(s)', lines[-1]
PY
check_files_kept

# 3. Two arguments after --autotest: no test, no report; the screenshot option ends the run.
before=$(ls -A "$WORK" | sort | tr '\n' ' ')
sums=$(md5sum A.wav B.wav)
run --screenshot "$WORK/shot.png" --autotest "$WORK/A.wav" "$WORK/B.wav"
test -s shot.png || { echo "the run with two arguments did not take its screenshot"; exit 1; }
rm -f shot.png
after=$(ls -A "$WORK" | sort | tr '\n' ' ')
[ "$before" = "$after" ] || { echo "files appeared: $before -> $after"; exit 1; }
[ "$sums" = "$(md5sum A.wav B.wav)" ] || { echo "a track was overwritten"; exit 1; }
# That plain run saved the settings as usual: they are the files the next run must keep.
for f in ajustes.json sesion.json rack.json; do cp "$ZOL_DATA_DIR/$f" "$SAVED/$f"; done

# 4. A report that cannot be written: a message on stderr and a failure in the exit code. Root
# writes into read-only folders, so there a plain file stands where the folder should be.
if [ "$(id -u)" -eq 0 ]; then
    printf 'x' > "$WORK/cerrado"
else
    mkdir "$WORK/cerrado"
    chmod 555 "$WORK/cerrado"
fi
rc=0
run --autotest "$WORK/A.wav" "$WORK/B.wav" "$WORK/cerrado/informe.txt" 2> err.txt || rc=$?
cat err.txt
[ "$rc" -ge 1 ] || { echo "an unwritten report gave exit 0"; exit 1; }
grep -q "No se pudo escribir el informe de la prueba automática" err.txt || { echo "no message on stderr"; exit 1; }
check_files_kept
echo "ok"
