#!/usr/bin/env bash
# --add-folder on a folder of generated, tagged files in three formats: after the run the library
# database holds one row per audio file with its tags, and its schema is the program's own.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
MUSIC="$WORK/Música nueva"
mkdir -p "$MUSIC/sub"

sox -n -r 44100 -c 2 -b 16 "$WORK/tono.wav" synth 3 sine 440 vol 0.5
lame --quiet --tt "Título uno" --ta "Artista Á" "$WORK/tono.wav" "$MUSIC/uno.mp3"
flac --silent -T "TITLE=Dos" -T "ARTIST=Grupo B" -o "$MUSIC/sub/dos.flac" "$WORK/tono.wav"
oggenc --quiet -t "Tres" -a "Banda C" -o "$MUSIC/tres.ogg" "$WORK/tono.wav"
echo "no es audio" > "$MUSIC/notas.txt"

ZOL_SHOT_SECONDS=4 x_run 1920x1080x24 "$PROG" --null-audio \
    --add-folder "$MUSIC" --screenshot "$WORK/shot.png"

DB="$DATA/biblioteca.db"
test -s "$DB" || { echo "no library database"; exit 1; }
rows=$(sqlite3 -separator '|' "$DB" "SELECT path, title, artist FROM tracks ORDER BY path;")
echo "$rows"
expected="$MUSIC/sub/dos.flac|Dos|Grupo B
$MUSIC/tres.ogg|Tres|Banda C
$MUSIC/uno.mp3|Título uno|Artista Á"
[ "$rows" = "$expected" ] || { echo "unexpected rows"; exit 1; }
[ "$(sqlite3 "$DB" "SELECT path FROM folders;")" = "$MUSIC" ] || { echo "root folder not stored"; exit 1; }
for t in info folders tracks playlists playlist_items track_extra; do
  sqlite3 "$DB" ".schema $t" | grep -q "CREATE TABLE" || { echo "table $t missing"; exit 1; }
done
echo "ok"
