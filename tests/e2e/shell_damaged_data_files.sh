#!/usr/bin/env bash
# Data files the program cannot take as they are never stop it: a "sesion.json" and a "rack.json"
# nested 300 000 deep (which once crashed every start), an "ideas-mixlab.json" as deep (which
# crashed the lab as it opened), and named pipes under the five names read at start (which once
# hung it). Each run must end normally; a deep session is kept as "sesion.json.bak" (its rule),
# the deep rack and ideas files stay untouched (they are replaced only after a change), and each
# pipe is named on standard error and is still a pipe afterwards.
set -euo pipefail
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
CLICK_LAB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/click_lab_tab.sh"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/xvfb_program.sh"
XVFB=(xvfb_program 1920x1080x24)

deep() { python3 -c 'import sys; k, n = sys.argv[1], int(sys.argv[2]); sys.stdout.write("{\"%s\":%s%s}" % (k, "[" * n, "]" * n))' "$1" 300000; }

# 1. Deep session and rack files: the start completes and the state dump is written.
export ZOL_DATA_DIR="$WORK/deep"
mkdir -p "$ZOL_DATA_DIR"
deep decks > "$ZOL_DATA_DIR/sesion.json"
deep actual > "$ZOL_DATA_DIR/rack.json"
cp "$ZOL_DATA_DIR/sesion.json" "$WORK/sesion.orig"
cp "$ZOL_DATA_DIR/rack.json" "$WORK/rack.orig"
set +e
"${XVFB[@]}" timeout 600 "$PROG" --null-audio --dump-state "$WORK/d.txt" 2> "$WORK/err1.txt"
rc=$?
set -e
[ "$rc" = 0 ] || { echo "deep session and rack: exit code $rc"; tail -5 "$WORK/err1.txt"; exit 1; }
grep -q "^plato 0 | " "$WORK/d.txt" || { echo "no state dump"; exit 1; }
cmp -s "$ZOL_DATA_DIR/sesion.json.bak" "$WORK/sesion.orig" || { echo "damaged session not kept as .bak"; exit 1; }
python3 -c 'import json,sys; d = json.load(open(sys.argv[1])); assert d["clean"] is True and len(d["decks"]) == 2, d' \
    "$ZOL_DATA_DIR/sesion.json"
cmp -s "$ZOL_DATA_DIR/rack.json" "$WORK/rack.orig" || { echo "the damaged rack file was replaced unasked"; exit 1; }

# 2. A deep ideas file: the lab opens (the delayed screenshot is taken) and the run ends normally.
export ZOL_DATA_DIR="$WORK/ideas"
mkdir -p "$ZOL_DATA_DIR"
deep ideas > "$ZOL_DATA_DIR/ideas-mixlab.json"
cp "$ZOL_DATA_DIR/ideas-mixlab.json" "$WORK/ideas.orig"
"${XVFB[@]}" bash "$CLICK_LAB" env ZOL_SHOT_SECONDS=8 "$PROG" --null-audio --screenshot "$WORK/lab.png" \
    || { echo "the lab run failed"; exit 1; }
test -s "$WORK/lab.png" || { echo "no screenshot of the lab"; exit 1; }
cmp -s "$ZOL_DATA_DIR/ideas-mixlab.json" "$WORK/ideas.orig" || { echo "the damaged ideas file was replaced unasked"; exit 1; }

# 3. A named pipe without a writer under each name read at start: the start completes (a hang
# would hold it until the generous limit), each pipe is reported and is left where it was.
export ZOL_DATA_DIR="$WORK/pipes"
mkdir -p "$ZOL_DATA_DIR"
names=(ajustes.json sesion.json rack.json midi.json programador.json)
for n in "${names[@]}"; do mkfifo "$ZOL_DATA_DIR/$n"; done
start=$(date +%s.%N)
set +e
"${XVFB[@]}" timeout 600 "$PROG" --null-audio --dump-state "$WORK/p.txt" 2> "$WORK/err3.txt"
rc=$?
set -e
took=$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$(date +%s.%N)")
[ "$rc" = 0 ] || { echo "pipes: exit code $rc after $took s"; cat "$WORK/err3.txt"; exit 1; }
grep -q "^plato 0 | " "$WORK/p.txt" || { echo "no state dump with the pipes"; exit 1; }
for n in "${names[@]}"; do
    grep -qF "«$n» no es un archivo normal: no se lee ni se cambia." "$WORK/err3.txt" ||
        { echo "$n not reported:"; cat "$WORK/err3.txt"; exit 1; }
    [ -p "$ZOL_DATA_DIR/$n" ] || { echo "$n is no longer the pipe it was"; exit 1; }
done
echo "ok (start with five pipes took $took s)"
