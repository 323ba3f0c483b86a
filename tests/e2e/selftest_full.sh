#!/usr/bin/env bash
# The whole self test (--autotest) through the real window, engine, MIDI dispatch, automix,
# scheduler, library, simulated controllers, effects rack, loop station, instruments and stem
# player: two generated tracks (80 s, 128 BPM A minor and 125 BPM E minor) and one separated
# song (four 40-s FLAC stems and its "info.json") give exit 0 and "RESULTADO: todo correcto";
# afterwards the user's files are byte for byte as before, the "Automix", "Sidelist" and
# "Favoritos" lists hold what they held, and the exported loop (with its library entries) and
# the exported instrumental are gone. Without the separated song the stem group is skipped and
# the exit is still 0.
set -euo pipefail
FIX="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
PROG="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
export ZOL_DATA_DIR="$ROOT/data" HOME="$ROOT/home" XDG_DATA_HOME="$ROOT/xdg/data" \
    XDG_CONFIG_HOME="$ROOT/xdg/config" XDG_CACHE_HOME="$ROOT/xdg/cache" XDG_STATE_HOME="$ROOT/xdg/state"
mkdir -p "$ZOL_DATA_DIR" "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
WORK="$ROOT/work"
mkdir -p "$WORK/musica"
cd "$WORK"
. "$FIX/xvfb_program.sh"
run() { xvfb_program 1920x1080x24 "$PROG" --null-audio "$@"; }

python3 "$FIX/selftest_track.py" musica/A.wav 128 80 Am
python3 "$FIX/selftest_track.py" musica/B.wav 125 80 Em
python3 "$FIX/selftest_track.py" musica/C.wav 127 80 Am
A="$WORK/musica/A.wav"
B="$WORK/musica/B.wav"
C="$WORK/musica/C.wav"

# A separated song: four stems of 40 s.
SONG="$ZOL_DATA_DIR/stems/cancion_prueba"
mkdir -p "$SONG"
sox -n -r 44100 -c 2 -b 16 "$SONG/voz.flac" synth 40 sine 440 vol 0.3
sox -n -r 44100 -c 2 -b 16 "$SONG/bateria.flac" synth 40 pinknoise vol 0.2
sox -n -r 44100 -c 2 -b 16 "$SONG/bajo.flac" synth 40 sine 55 vol 0.4
sox -n -r 44100 -c 2 -b 16 "$SONG/otros.flac" synth 40 sine 660 vol 0.2
cat > "$SONG/info.json" <<JSON
{"created": 1700000000, "model": "htdemucs", "source": "$A", "title": "Canción de prueba"}
JSON

# A plain start writes the user's files; the lists get entries of their own, and a second plain
# start shows what the library keeps of them.
run --screenshot "$WORK/plain.png"
DB="$ZOL_DATA_DIR/biblioteca.db"
test -s "$DB" || { echo "a plain start wrote no library"; exit 1; }
sqlite3 "$DB" <<SQL
DELETE FROM playlist_items WHERE playlist_id IN (SELECT id FROM playlists WHERE name IN ('Automix', 'Sidelist', 'Favoritos'));
DELETE FROM playlists WHERE name IN ('Automix', 'Sidelist', 'Favoritos');
INSERT INTO playlists (id, name, pos) VALUES (901, 'Automix', 90), (902, 'Sidelist', 91), (903, 'Favoritos', 92);
INSERT INTO playlist_items (playlist_id, pos, path) VALUES (901, 0, '$B'), (902, 0, '$WORK/musica/vieja.wav'), (903, 0, '$A');
SQL
# A third track that fits deck A (127 BPM, A minor) enters the library by being loaded, so the
# browser's suggestions have something to offer whatever the recorded mix's key reads as.
run --load "$C" "$C" --screenshot "$WORK/plain.png"
rm -f plain.png
lists() {
    sqlite3 "$DB" "SELECT p.name, i.pos, i.path FROM playlists p JOIN playlist_items i ON i.playlist_id = p.id
                   WHERE p.name IN ('Automix', 'Sidelist', 'Favoritos') ORDER BY p.name, i.pos;"
}
LISTS_BEFORE="$(lists)"
grep -q "^Automix|0|$B\$" <<< "$LISTS_BEFORE" || { echo "the Automix entry did not survive a start: $LISTS_BEFORE"; exit 1; }
grep -q "^Favoritos|0|$A\$" <<< "$LISTS_BEFORE" || { echo "the favourite did not survive a start: $LISTS_BEFORE"; exit 1; }

SAVED="$ROOT/saved"
mkdir -p "$SAVED"
KEPT="ajustes.json sesion.json rack.json midi.json programador.json"
for f in $KEPT; do
    if [ -e "$ZOL_DATA_DIR/$f" ]; then cp "$ZOL_DATA_DIR/$f" "$SAVED/$f"; else : > "$SAVED/$f.absent"; fi
done
check_files_kept() {
    for f in $KEPT; do
        if [ -e "$SAVED/$f.absent" ]; then
            [ ! -e "$ZOL_DATA_DIR/$f" ] || { echo "$f appeared during the self test"; exit 1; }
        else
            cmp "$SAVED/$f" "$ZOL_DATA_DIR/$f" || { echo "$f changed during the self test"; exit 1; }
        fi
    done
    [ ! -e "$ZOL_DATA_DIR/midi.json.prueba" ] || { echo "the MIDI copy was left behind"; exit 1; }
    [ "$(lists)" = "$LISTS_BEFORE" ] || { echo "lists changed: $(lists) (were $LISTS_BEFORE)"; exit 1; }
}

# 1. The whole run.
rc=0
run --autotest "$A" "$B" "$WORK/informe.txt" || rc=$?
test -f informe.txt || { echo "no report (exit $rc)"; exit 1; }
cat informe.txt
[ "$rc" -eq 0 ] || { echo "self test exit code $rc"; exit 1; }
python3 - "$WORK/informe.txt" <<'PY'
import sys
raw = open(sys.argv[1], 'rb').read()
lines = raw[3:].decode('utf-8').split('\r\n')[:-1]
assert lines[-1] == 'RESULTADO: todo correcto', lines[-1]
checks = [l[6:] for l in lines if l.startswith('OK    ') or l.startswith('FALLO ')]
wanted = ['soltar un archivo sobre el plato B lo carga ahí',
          'MIDI soft takeover: el fader no salta al valor del mando',
          'MIDI: fader recogido y movido por el mando', 'MIDI: precisión de 14 bits', 'MIDI: PLAY del plato A',
          'MIDI: tocar el jog activa el scratch', 'MIDI: soltar el jog termina el scratch',
          'key lock: el plato avanza al +6 % (', 'Automix arranca la primera pista en el plato A',
          'Automix: entra la siguiente pista en el plato B', 'Automix: tempo sincronizado durante la transición',
          'Automix: transición completa (A parado, B sonando, crossfader en B)',
          'Programador: el evento de la hora actual reproduce el plato A (desde su CUE)',
          'Navegador: la carpeta de la pista A muestra sus archivos (',
          'Navegador: añadir dos pistas a la Sidelist', 'Navegador: marcar y desmarcar favorito',
          'Navegador: las sugerencias no repiten lo que hay en los platos (']
controllers = ['DDJ-200: PLAY arranca el plato A', 'DDJ-200: se enciende la luz de PLAY',
               'DDJ-200: PLAY otra vez lo para', 'DDJ-200: fader de volumen abajo',
               'DDJ-200: fader de volumen arriba (14 bits)', 'DDJ-200: crossfader a la izquierda (recorriéndolo)',
               'DDJ-200: crossfader a la derecha', 'DDJ-200: botón de auriculares (PFL) del plato A',
               'DDJ-200: SYNC del plato A', 'DDJ-200: SYNC otra vez lo quita',
               'DDJ-400: PLAY arranca el plato A', 'DDJ-400: luz de PLAY encendida (salida del XML)',
               'DDJ-400: PLAY otra vez lo para', 'DDJ-400: EQ de agudos al mínimo (14 bits)',
               'DDJ-400: EQ de agudos al centro', 'DDJ-400: pad 1 pone el hot cue 1',
               'DDJ-400: SHIFT + pad 1 lo borra', 'DDJ-400: tocar el jog activa el scratch',
               'DDJ-400: girar el jog mueve la pista (scratch)', 'DDJ-400: soltar el jog termina el scratch',
               'DDJ-400: PLAY (para probar el empuje)',
               'DDJ-400: empuje suave con el aro del jog (entre el 1 y el 4 %)',
               'DDJ-400: al soltar el aro el empuje vuelve a 0 y el pitch no cambia',
               'DDJ-400: PLAY otra vez lo para (tras el empuje)', 'DDJ-400: fader de volumen abajo',
               'DDJ-400: fader de volumen arriba',
               'DDJ-FLX4: PLAY arranca el plato A', 'DDJ-FLX4: PLAY otra vez lo para',
               'DDJ-FLX4: EQ de agudos al mínimo', 'DDJ-FLX4: EQ de agudos al centro',
               'Inpulse 200: PLAY arranca el plato A', 'Inpulse 200: luz de PLAY encendida',
               'Inpulse 200: PLAY otra vez lo para', 'Inpulse 200: fader de volumen abajo',
               'Inpulse 200: fader de volumen arriba', 'Inpulse 200: crossfader al centro',
               'Inpulse 200: EQ de agudos al mínimo', 'Inpulse 200: EQ de agudos al centro',
               'Inpulse 200: pad 1 pone el hot cue 1', 'Inpulse 200: SHIFT + pad 1 lo borra',
               'Mixtrack Platinum: PLAY arranca el plato A', 'Mixtrack Platinum: PLAY otra vez lo para',
               'Mixtrack Platinum: fader de volumen abajo', 'Mixtrack Platinum: fader de volumen arriba (recorriéndolo)']
assert len(controllers) == 44
stems = ['Separador: abre las 4 pistas de «Canción de prueba»',
          'Separador: el reproductor de stems suena y avanza (pos ',
          'Separador: «Instrumental → plato B» exporta y carga «',
          'Separador: el instrumental dura lo mismo que la canción',
          'Separador: vuelve al modo MEZCLA al cargar en un plato',
          'Separador: la voz se carga en el plato A como «']
def expect(got, want):
    assert len(got) == len(want), (len(got), got)
    for g, w in zip(got, want):
        assert g.startswith(w), (g, w)
start = next(i for i, c in enumerate(checks) if c.startswith(wanted[0]))
expect(checks[start:start + len(wanted)], wanted)
d = float(checks[start + 7].split('(')[1].split(' ')[0])
assert 2.0 < d < 2.3, d
# The simulated controllers: five mappings, 44 checks right after the browser's.
start += len(wanted)
expect(checks[start:start + len(controllers)], controllers)
mappings = [l[len('  [info] Mando simulado: '):] for l in lines if l.startswith('  [info] Mando simulado: ')]
assert mappings == ['Pioneer DDJ-200.midi.xml', 'Pioneer-DDJ-400.midi.xml', 'Pioneer-DDJ-FLX4.midi.xml',
                    'Hercules_DJControl_Inpulse_200.midi.xml', 'Numark Mixtrack Platinum.midi.xml'], mappings
nudge = [l for l in lines if l.startswith('  [info] empuje máximo con el aro: ')]
assert len(nudge) == 1, nudge
assert 'Mandos: faltan pistas en los platos; prueba omitida' not in lines
# The rack, loop-station, instrument and movement group between them and the stems.
start += len(controllers)
rack = checks[start:len(checks) - len(stems)]
assert 'Rack: falta la pista A; prueba omitida' not in lines
assert len(rack) >= 10, rack
for c in rack:
    assert c.split(':')[0] in ('Rack', 'QUITAR FX', 'Botón FX del plato A', 'Instrumentos', 'Movimiento'), c
# The stem group closes the run.
expect(checks[-len(stems):], stems)
print('report ok:', len(checks), 'checks (', len(rack), 'of the rack group), key lock', d, 's,', nudge[0].strip())
PY
check_files_kept
[ ! -e "$SONG/instrumental.wav" ] || { echo "instrumental.wav was left behind"; exit 1; }
# The loop the rack group exported is gone, with its library record and its "Grabaciones" entry.
LOOPS="$(find "$HOME" "$ZOL_DATA_DIR" -name 'Loop *pulsos.wav' 2>/dev/null)"
[ -z "$LOOPS" ] || { echo "the exported loop was left behind: $LOOPS"; exit 1; }
LOOP_ROWS="$(sqlite3 "$DB" "SELECT path FROM tracks WHERE path LIKE '%pulsos.wav'
                             UNION ALL SELECT path FROM playlist_items WHERE path LIKE '%pulsos.wav';")"
[ -z "$LOOP_ROWS" ] || { echo "the exported loop is still in the library: $LOOP_ROWS"; exit 1; }

# 2. A run that died with the DDJ-WeGO preset in place: the next start puts the user's file back.
if [ -e "$SAVED/midi.json" ]; then
    cp "$SAVED/midi.json" "$ZOL_DATA_DIR/midi.json.prueba"
    printf '{"otro": 1}\n' > "$ZOL_DATA_DIR/midi.json"
    run --screenshot "$WORK/plain.png"
    rm -f plain.png
    cmp "$SAVED/midi.json" "$ZOL_DATA_DIR/midi.json" || { echo "the MIDI copy was not put back"; exit 1; }
    [ ! -e "$ZOL_DATA_DIR/midi.json.prueba" ] || { echo "the MIDI copy stayed"; exit 1; }
    for f in ajustes.json sesion.json; do cp "$ZOL_DATA_DIR/$f" "$SAVED/$f"; done
fi

# 3. Without a separated song the stem group is skipped and the run still passes.
rm -rf "$ZOL_DATA_DIR/stems"
rc=0
run --autotest "$A" "$B" "$WORK/informe2.txt" || rc=$?
cat informe2.txt || true
[ "$rc" -eq 0 ] || { echo "self test without stems: exit code $rc"; exit 1; }
python3 - "$WORK/informe2.txt" <<'PY'
import sys
lines = open(sys.argv[1], 'rb').read()[3:].decode('utf-8').split('\r\n')[:-1]
skip = 'Separador: no hay canciones separadas en esta carpeta de datos; prueba omitida'
assert lines[-2:] == [skip, 'RESULTADO: todo correcto'], lines[-3:]
PY
echo "ok"
