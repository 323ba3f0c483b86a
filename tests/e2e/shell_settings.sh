#!/usr/bin/env bash
# A damaged or wrongly typed "ajustes.json" never stops the program and is not overwritten by
# defaults; --theme is kept only when there is no readable settings file.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
run() { # data folder, extra options...
    local data="$1"; shift
    ZOL_DATA_DIR="$data" x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$data/shot.png" "$@"
    test -s "$data/shot.png" || { echo "no screenshot for $data"; exit 1; }
}

# Not JSON at all.
mkdir "$WORK/broken"
printf '{"uiVer": 9, "theme": 3, ' > "$WORK/broken/ajustes.json"
cp "$WORK/broken/ajustes.json" "$WORK/broken.orig"
run "$WORK/broken"
cmp "$WORK/broken/ajustes.json" "$WORK/broken.orig" || { echo "damaged file was overwritten"; exit 1; }

# A wrongly typed key: read up to it, file left as it was.
mkdir "$WORK/typed"
printf '{"uiVer": 9, "theme": 2, "exclusive": 1, "uiScale": 150}' > "$WORK/typed/ajustes.json"
cp "$WORK/typed/ajustes.json" "$WORK/typed.orig"
run "$WORK/typed"
cmp "$WORK/typed/ajustes.json" "$WORK/typed.orig" || { echo "partially read file was overwritten"; exit 1; }

# No file and --theme 3: the theme is kept and saved.
mkdir "$WORK/fresh"
run "$WORK/fresh" --theme 3
grep -q '"theme": 3,' "$WORK/fresh/ajustes.json" || { echo "theme 3 not saved"; exit 1; }

# A readable file and --theme 7: shown for the run, the stored theme stays.
run "$WORK/fresh" --theme 7
grep -q '"theme": 3,' "$WORK/fresh/ajustes.json" || { echo "stored theme changed by --theme"; exit 1; }
echo "ok"
