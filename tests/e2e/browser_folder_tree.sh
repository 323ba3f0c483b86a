#!/usr/bin/env bash
# The folder tree on the library page with --add-folder, --browse and --sidelist: the tree shows
# the favourite folder with its star beside the suggestions' bulb, the database keeps the
# imported list "set" and the Sidelist with the same three entries, and a second run that
# browses "lista:set" shows that row selected. A list that cannot be read changes nothing.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
MUSIC="$WORK/Música"
mkdir -p "$MUSIC/sub"
for n in uno dos tres; do sox -n -r 44100 -c 2 -b 16 "$MUSIC/$n.wav" synth 1 sine 440 vol 0.5; done
printf '#EXTM3U\nMúsica/uno.wav\nMúsica/dos.wav\nMúsica/tres.wav\n' > "$WORK/set.m3u8"
DB="$DATA/biblioteca.db"

run() { ZOL_SHOT_SECONDS=3 x_run 1920x1080x24 "$PROG" --null-audio "$@"; }
items() {
  sqlite3 "$DB" "SELECT i.path FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id
                 WHERE p.name = '$1' ORDER BY i.pos;"
}
# Vertical bands (rows) of the tree column where pixels of one colour lie in an x range.
bands() {
  convert "$1" -crop "$(( $3 - $2 ))x700+$2+150" +repage txt:- | python3 -c '
import sys
want = sys.argv[1].lower()
ys = sorted({int(l.split(",")[1].split(":")[0]) for l in sys.stdin if not l.startswith("#") and want in l.lower()})
count, last = 0, -100
for y in ys:
    if y - last > 6: count += 1
    last = y
print(count)' "$4"
}

run --add-folder "$MUSIC" --browse "$MUSIC/sub" --sidelist "$WORK/set.m3u8" --biblioteca --screenshot "$WORK/tree.png"
test -s "$WORK/tree.png" || { echo "no screenshot"; exit 1; }
want="$(printf '%s\n' "$MUSIC/uno.wav" "$MUSIC/dos.wav" "$MUSIC/tres.wav")"
[ "$(items set)" = "$want" ] || { echo "list set: $(items set)"; exit 1; }
[ "$(items Sidelist)" = "$want" ] || { echo "Sidelist: $(items Sidelist)"; exit 1; }
# The icon column of top-level rows (x 36..56) holds the caution colour twice: the bulb of
# "Sugerencias" and the star of the favourite folder below it.
stars="$(bands "$WORK/tree.png" 36 56 '#FFAA40')"
[ "$stars" -ge 2 ] || { echo "no favourite folder row ($stars caution rows)"; exit 1; }

# The list's row, selected, in the accent colour.
run --browse "lista:set" --biblioteca --screenshot "$WORK/list.png"
selected="$(bands "$WORK/list.png" 100 140 '#BEF14C')"
[ "$selected" -ge 1 ] || { echo "the list row is not shown selected"; exit 1; }
python3 - "$DATA/ajustes.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["browseKind"] == 2 and d["browseRef"] == "set", (d["browseKind"], d["browseRef"])
PY

# A list that cannot be read: nothing imported, the Sidelist as it was.
before="$(sqlite3 "$DB" "SELECT count(*) FROM playlists;")"
run --sidelist "$WORK/no-existe.m3u8" --biblioteca --screenshot "$WORK/none.png"
[ "$(sqlite3 "$DB" "SELECT count(*) FROM playlists;")" = "$before" ] || { echo "a list appeared"; exit 1; }
[ "$(items Sidelist)" = "$want" ] || { echo "Sidelist changed: $(items Sidelist)"; exit 1; }
echo "ok"
