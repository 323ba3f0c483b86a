#!/usr/bin/env bash
# The view options of the command line: --no-waves and --collapse change the settings right after
# start-up, and the normal exit of an automated run keeps them in "ajustes.json". A run without
# them leaves the stored values alone.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"
XVFB=(x_run 1920x1080x24)

setting() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))' "$DATA/ajustes.json" "$1"; }

"${XVFB[@]}" "$PROG" --null-audio --dump-state plain.txt
[ "$(setting showWaves)" = "true" ] && [ "$(setting decksCollapsed)" = "false" ] || {
    echo "unexpected defaults"; exit 1; }

"${XVFB[@]}" "$PROG" --null-audio --no-waves --collapse --dump-state d.txt
test -s d.txt || { echo "no state dump"; exit 1; }
[ "$(setting showWaves)" = "false" ] || { echo "--no-waves did not hide the waveforms"; exit 1; }
[ "$(setting decksCollapsed)" = "true" ] || { echo "--collapse did not fold the decks"; exit 1; }

"${XVFB[@]}" "$PROG" --null-audio --dump-state again.txt
[ "$(setting showWaves)" = "false" ] && [ "$(setting decksCollapsed)" = "true" ] || {
    echo "a run without the options changed the stored values"; exit 1; }
echo "ok"
