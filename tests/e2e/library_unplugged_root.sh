#!/usr/bin/env bash
# A favourite folder that is away at start-up (an unplugged drive, here a renamed folder): the
# start keeps it as a root with its tracks, cues, plays and playlist entries, merges none of it
# into the other folder's file of the same name, and finds it all again once it is back.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
HOME_DIR="$WORK/casa"
USB="$WORK/usb"
mkdir -p "$HOME_DIR" "$USB"

sox -n -r 44100 -c 2 -b 16 "$WORK/corto.wav" synth 2 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$WORK/largo.wav" synth 4 sine 330 vol 0.5
lame --quiet --tt "Tema de casa" "$WORK/corto.wav" "$HOME_DIR/tema.mp3"
lame --quiet --tt "Tema del USB" "$WORK/largo.wav" "$USB/tema.mp3"
lame --quiet --tt "Intro" "$WORK/corto.wav" "$USB/intro.mp3"

run() {
  ZOL_SHOT_SECONDS=4 x_run 1920x1080x24 "$PROG" --null-audio "$@" \
      --screenshot "$WORK/shot.png" > /dev/null
}
run --add-folder "$HOME_DIR"
run --add-folder "$USB"

DB="$DATA/biblioteca.db"
test -s "$DB" || { echo "no library database"; exit 1; }
[ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks;")" = "3" ] || { echo "tracks not added"; exit 1; }

# The user's work on the USB track, as earlier sessions left it in the database (the list goes
# after the ones the program made itself, such as "Favoritos").
CUES="12.500000;64.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;"
sqlite3 "$DB" <<'SQL'
UPDATE tracks SET hotcues='12.500000;64.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;',
  play_count=9, bpm=126.0, anchor=0.5, analyzed=3 WHERE path LIKE '%/usb/tema.mp3';
INSERT OR REPLACE INTO track_extra(path, genre, rating, cue_names, tags_ver)
  SELECT path, 'Tech House', 4, 'Drop' || char(31) || 'Salida' || char(31,31,31,31,31,31), 1
  FROM tracks WHERE path LIKE '%/usb/tema.mp3';
INSERT INTO playlists(name, pos) VALUES('Set del sábado', (SELECT coalesce(max(pos), -1) + 1 FROM playlists));
INSERT INTO playlist_items(playlist_id, pos, path)
  SELECT (SELECT id FROM playlists WHERE name = 'Set del sábado'), 0, path FROM tracks WHERE path LIKE '%/usb/intro.mp3';
INSERT INTO playlist_items(playlist_id, pos, path)
  SELECT (SELECT id FROM playlists WHERE name = 'Set del sábado'), 1, path FROM tracks WHERE path LIKE '%/usb/tema.mp3';
SQL

check() {
  local when="$1"
  local folders
  folders=$(sqlite3 "$DB" "SELECT path FROM folders ORDER BY path;")
  [ "$folders" = "$HOME_DIR
$USB" ] || { echo "$when: root folders changed: $folders"; exit 1; }
  [ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks;")" = "3" ] || { echo "$when: tracks lost"; exit 1; }
  local row
  row=$(sqlite3 -separator '|' "$DB" \
    "SELECT t.hotcues, t.play_count, t.bpm, t.analyzed, e.rating, e.genre FROM tracks t JOIN track_extra e ON e.path = t.path
     WHERE t.path LIKE '%/usb/tema.mp3';")
  [ "$row" = "$CUES|9|126.0|3|4|Tech House" ] || { echo "$when: USB track changed: $row"; exit 1; }
  [ "$(sqlite3 "$DB" "SELECT cue_names FROM track_extra WHERE path LIKE '%/usb/tema.mp3';" | tr '\037' '/')" = "Drop/Salida//////" ] \
    || { echo "$when: cue names lost"; exit 1; }
  local home
  home=$(sqlite3 -separator '|' "$DB" "SELECT hotcues, play_count FROM tracks WHERE path LIKE '%/casa/tema.mp3';")
  [ "$home" = "-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;|0" ] \
    || { echo "$when: merged into the other folder's file: $home"; exit 1; }
  local items
  items=$(sqlite3 "$DB" "SELECT i.path FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id
                         WHERE p.name = 'Set del sábado' ORDER BY i.pos;")
  [ "$items" = "$USB/intro.mp3
$USB/tema.mp3" ] || { echo "$when: playlist changed: $items"; exit 1; }
}

mv "$USB" "$WORK/usb-fuera"
run
check "drive away"

mv "$WORK/usb-fuera" "$USB"
run
check "drive back"
echo "ok"
