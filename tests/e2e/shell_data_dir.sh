#!/usr/bin/env bash
# The data folder: ZOL_DATA_DIR under missing parents is made and the settings land in it; under
# a read-only parent the program says on stderr that nothing will be saved, still runs and still
# exits 0.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
WORK="$(mktemp -d)"
RO=""
cleanup() { [ -n "$RO" ] && umount "$RO" 2>/dev/null || true; chmod -R u+w "$WORK" 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT
cd "$WORK"

# 1. Missing parents.
ZOL_DATA_DIR="$WORK/no/existe/datos" x_run 1920x1080x24 "$PROG" --null-audio \
    --screenshot "$WORK/uno.png" 2> err1.txt
test -d "$WORK/no/existe/datos" || { echo "data folder not made"; exit 1; }
test -s "$WORK/no/existe/datos/ajustes.json" || { echo "settings not saved"; cat err1.txt; exit 1; }
if grep -q "No se puede escribir" err1.txt; then echo "false alarm"; exit 1; fi

# 2. A read-only parent: a read-only mount where we may mount one (root writes through
# permission bits), else a folder without write permission.
mkdir -p "$WORK/ro"
if [ "$(id -u)" = 0 ]; then
    mount -t tmpfs -o ro,size=1m none "$WORK/ro" 2>/dev/null && RO="$WORK/ro" || { echo "skip: cannot mount"; exit 0; }
else
    chmod 555 "$WORK/ro"
fi
set +e
ZOL_DATA_DIR="$WORK/ro/datos" x_run 1920x1080x24 "$PROG" --null-audio \
    --screenshot "$WORK/dos.png" 2> err2.txt
code=$?
set -e
[ "$code" = 0 ] || { echo "exit code $code"; cat err2.txt; exit 1; }
grep -qF "No se puede escribir en la carpeta de datos «$WORK/ro/datos»: los cambios no se guardarán." err2.txt ||
    { echo "no message:"; cat err2.txt; exit 1; }
test -s "$WORK/dos.png" || { echo "the run did not reach its screenshot"; exit 1; }
echo "ok"
