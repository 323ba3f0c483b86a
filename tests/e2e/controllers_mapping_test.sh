#!/usr/bin/env bash
# --mandos-prueba over the whole embedded controller collection: the report (header, CR LF only,
# one line per mapping, the failures only those whose own scripts fail, each marked so, and the
# warning count), the progress file with one timed
# line per mapping, the exit code equal to the failures, and a data folder filled by an earlier
# run left byte for byte as it was, with no recording made.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
unset ZOL_MIDI_FAKE ZOL_MANDO_PRUEBA ZOL_MANDOS_DIR
cd "$WORK"
COLLECTION="${ZOL_SOURCE_DIR:?}/.deps/controllers"
EXPECTED=$(find "$COLLECTION" -maxdepth 1 -name '*.midi.xml' | wc -l)
[ "$EXPECTED" -gt 0 ] || { echo "no embedded mappings found in $COLLECTION"; exit 1; }

# 1. An earlier, ordinary run fills the data folder.
printf '{"uiVer": 9, "recFolder": "%s/rec"}' "$WORK" > "$DATA/ajustes.json"
x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$WORK/s.png" 2> "$WORK/err1.txt"
(cd "$DATA" && find . -type f -print0 | sort -z | xargs -0 sha256sum) > "$WORK/before.txt"
[ -s "$WORK/before.txt" ] || { echo "the first run left no files"; exit 1; }

# 2. The mapping self test.
set +e
x_run 1920x1080x24 "$PROG" --null-audio --mandos-prueba "$WORK/r.txt" 2> "$WORK/err2.txt"
CODE=$?
set -e
[ -f "$WORK/r.txt" ] || { echo "no report"; cat "$WORK/err2.txt"; exit 1; }

python3 - "$WORK/r.txt" "$WORK/r.txt.progreso" "$CODE" "$EXPECTED" <<'PY'
import re, sys
raw = open(sys.argv[1], "rb").read()
progress = open(sys.argv[2], "rb").read().decode("utf-8")
code, expected = int(sys.argv[3]), int(sys.argv[4])
text = raw.decode("utf-8")
assert b"\n" not in raw.replace(b"\r\n", b""), "a line end that is not CR LF"
assert b"\r" not in raw.replace(b"\r\n", b""), "a lone CR"
lines = text.split("\r\n")
assert lines[0] == "== Prueba de los mapeos de mandos incluidos (Mixxx) ==", lines[0]
m = re.match(r"Mapeos: (\d+) · arrancan sin errores: (\d+) · con errores: (\d+) · mandan luces: (\d+)$", lines[1])
assert m, lines[1]
total, ok, bad = int(m.group(1)), int(m.group(2)), int(m.group(3))
assert total == expected, (total, expected)
assert lines[2].startswith("Controles usados: "), lines[2]
m = re.match(r"Avisos: (\d+) · fallos con error del script: (\d+)$", lines[3])
assert m, lines[3]
assert int(m.group(1)) == sum(1 for l in lines if l.startswith("        aviso: ")), lines[3]
rows = [l for l in lines if l.startswith("OK    ") or l.startswith("FALLO ")]
assert len(rows) == total, (len(rows), total)
failed = [l for l in rows if l.startswith("FALLO")]
assert len(failed) == bad and ok + bad == total
assert code == min(255, bad), (code, bad)
assert "== Controles sin equivalente (en cuántos mapeos) ==" in lines
# One timed line per mapping, LF only.
plines = progress.split("\n")
assert plines[-1] == "", "progress does not end with a finished line"
timed = [l for l in plines[:-1] if re.match(r".+\.midi\.xml \.\.\. \d+\.\d\d s$", l)]
assert len(timed) == total == len(plines) - 1, (len(timed), total)
slowest = max(timed, key=lambda l: float(l.rsplit(" ", 2)[1]))
print("slowest mapping:", slowest)
# Mappings whose own scripts fail the same way in their original host: a function or field
# they never define, a typo, or a components method the bundled library lacks. Every other
# mapping must start, take every input and shut down without an error line.
OWN_FAULTS = {
    "Allen&Heath Xone K2/K1",     # shutdown reads XoneK2.effectsMidiChannel, never defined
    "Electrix Tweaker",           # a timer writes the control named by `eject`, never defined
    "Hercules DJ Control AIR",    # shutdown calls HerculesAir.resetLEDs, never defined
    "Ion Discover DJ Pro",        # scratching[] and KeyIsLocked[] never created
    "Keith McMillen Instruments QuNeo",  # a visual-nudge pad held past its hold time starts a
                                  # timer calling KANE_QuNeo.visualNudgeAll, never defined
    "Numark NS7",                 # Button objects have no setLed
    "Pioneer DDJ-SB3",            # Pot.skipSoftTakeover is not in the bundled components
    "Reloop Beatpad",             # busy-waits 5 ms after each light message, sent on every play
                                  # position change: with both decks playing, stopped for taking
                                  # more than each frame's budget (else its shutdown reads
                                  # ReloopBeatpad.timers, never defined)
    "Vestax VCI-100 Hile Mod",    # shutdown reads an undefined variable `name`
}
names = {l[6:51].rstrip() for l in failed}
unexpected = sorted(names - OWN_FAULTS)
if unexpected:
    print("\n".join(l for l in failed if l[6:51].rstrip() in unexpected))
    sys.exit("mappings that did not start cleanly: %s" % unexpected)
# Each of them is marked as its script's own error, which the summary counts, or was stopped for
# the time its own script took.
STOPPED = "se ha detenido: su script ocupaba demasiado tiempo de cada imagen"
own = 0
for i, l in enumerate(lines):
    if l.startswith("FALLO "):
        block = []
        for n in lines[i + 1:]:
            if not n.startswith("        "):
                break
            block.append(n)
        marked = any(b.startswith("        Error del script: ") for b in block)
        own += marked
        assert marked or any(STOPPED in b for b in block), (l, block)
assert int(m.group(2)) == own, (lines[3], own)
print("failed through their own scripts: %d of %d" % (len(names), len(OWN_FAULTS)))
PY

# 3. The data folder is as the first run left it, and nothing was recorded.
(cd "$DATA" && sha256sum --quiet -c "$WORK/before.txt") || { echo "the mapping test changed the data folder"; exit 1; }
[ ! -e "$WORK/rec" ] || [ -z "$(ls -A "$WORK/rec")" ] || { echo "a recording was made"; ls -l "$WORK/rec"; exit 1; }
echo "ok"
