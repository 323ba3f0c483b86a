#!/usr/bin/env bash
# Without any way to make an OpenGL context the program says so and exits with code 1.
set -uo pipefail
PROG="$1"
DATA="$(mktemp -d)"
trap 'rm -rf "$DATA"' EXIT
out="$(SDL_VIDEODRIVER=dummy ZOL_DATA_DIR="$DATA" timeout 300 "$PROG" --null-audio --screenshot "$DATA/x.png" 2>&1)"
rc=$?
[ "$rc" -eq 1 ] || { echo "exit code $rc, expected 1"; echo "$out"; exit 1; }
grep -q "No se pudo iniciar OpenGL." <<<"$out" || { echo "message missing: $out"; exit 1; }
[ ! -e "$DATA/ajustes.json" ] || { echo "settings written although start-up failed"; exit 1; }
echo "ok"
