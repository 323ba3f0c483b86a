#!/usr/bin/env bash
# A tagged MP3 with a named hot cue, a hand-set grid and key, a rating and a list entry is
# renamed into a subfolder and retagged (other title, artist and tag size, as a tagger that
# renames from tags does) while the program is closed, and another one is deleted. The next
# start follows the renamed file by its sound to its new name with all of that (read back from
# "biblioteca.db") and says so on the status line; the deleted one's record stays.
# "Relocalizar movidos y limpiar borrados ahora" then asks with the deleted file's name before
# dropping it: answered "No" it stays, pressed again it is asked again and answered "Sí" it goes.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
# The whole-PC scan looks through the user's folders: here, an empty home.
export HOME="$WORK/home"
mkdir -p "$HOME"
MUSIC="$WORK/musica"
mkdir -p "$MUSIC"
cd "$WORK"

sox -n -r 44100 -c 2 -b 16 tono.wav synth 3 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 otro.wav synth 2 sine 330 vol 0.5
lame --quiet --tt "Mi tema" tono.wav "$MUSIC/tema.mp3"
lame --quiet --tt "Para borrar" otro.wav "$MUSIC/borrar.mp3"

XVFB=(x_run 1920x1080x24)
run() {  # name, then the program's options
  local name="$1"; shift
  ZOL_FRAME_LOG="$WORK/$name-frames.txt" "${XVFB[@]}" timeout 600 "$@" \
      || { echo "$name: the program did not end by itself"; exit 1; }
}
status_field() { sed -n "s/^$2 //p" "$WORK/$1-frames.txt"; }

ZOL_SHOT_SECONDS=4 run add "$PROG" --null-audio --add-folder "$MUSIC" --screenshot add.png
DB="$DATA/biblioteca.db"
[ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks;")" = "2" ] || { echo "tracks not added"; exit 1; }

# The user's work on the track, as an earlier session left it.
CUES="-1.000000;64.250000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;"
sqlite3 "$DB" <<SQL
UPDATE tracks SET hotcues='$CUES', bpm=126.5, anchor=0.25, analyzed=3, musical_key=14, key_analyzed=6
  WHERE path = '$MUSIC/tema.mp3';
INSERT INTO playlists(id, name, pos) VALUES(901, 'Set del sabado', 99);
INSERT INTO playlist_items(playlist_id, pos, path) VALUES(901, 0, '$MUSIC/tema.mp3');
INSERT OR REPLACE INTO track_extra(path, genre, rating, cue_names, tags_ver)
  VALUES('$MUSIC/tema.mp3', 'Tech House', 4, char(31) || 'Mi drop' || char(31,31,31,31,31,31), 1);
SQL

mkdir -p "$MUSIC/sesion del sabado"
NEW="$MUSIC/sesion del sabado/01 - Mi tema (renombrado).mp3"
mv "$MUSIC/tema.mp3" "$NEW"
# The tags rewritten: a new ID3v2 tag of another size in front, a new ID3v1 tag behind.
python3 - "$NEW" <<'PY'
import sys
p = sys.argv[1]
b = open(p, 'rb').read()
if b[:3] == b'ID3':
    n = ((b[6] & 127) << 21) | ((b[7] & 127) << 14) | ((b[8] & 127) << 7) | (b[9] & 127)
    b = b[10 + n:]
if len(b) >= 128 and b[-128:-125] == b'TAG':
    b = b[:-128]
def frame(fid, text):
    body = b'\x00' + text.encode('latin-1')
    return fid + len(body).to_bytes(4, 'big') + b'\x00\x00' + body
frames = frame(b'TIT2', 'Mi tema (Extended Mix)') + frame(b'TPE1', 'Otro artista') + b'\x00' * 700
size = len(frames)
head = b'ID3\x03\x00\x00' + bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
v1 = b'TAG' + b'Mi tema (Extended Mix)'.ljust(30, b'\x00') + b'Otro artista'.ljust(30, b'\x00') + b'\x00' * 64 + b'\xff'
open(p, 'wb').write(head + frames + b + v1)
PY
rm "$MUSIC/borrar.mp3"

kept() {  # what the renamed file's record must hold
  local when="$1" row
  row=$(sqlite3 -separator '|' "$DB" "SELECT t.hotcues, t.bpm, t.anchor, t.analyzed, t.musical_key, t.key_analyzed,
        e.rating, e.genre, replace(e.cue_names, char(31), '/'), t.title
        FROM tracks t JOIN track_extra e ON e.path = t.path WHERE t.path = '$NEW';")
  [ "$row" = "$CUES|126.5|0.25|3|14|6|4|Tech House|/Mi drop//////|Mi tema (Extended Mix)" ] \
    || { echo "$when: renamed record: '$row'"; exit 1; }
  [ "$(sqlite3 "$DB" "SELECT i.path FROM playlist_items i JOIN playlists l ON l.id = i.playlist_id WHERE l.name = 'Set del sabado';")" = "$NEW" ] || { echo "$when: the list entry did not follow"; exit 1; }
  [ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks WHERE path = '$MUSIC/tema.mp3';")" = "0" ] \
    || { echo "$when: the old record is still there"; exit 1; }
}
deleted_kept() {
  [ "$(sqlite3 "$DB" "SELECT count(*) FROM tracks WHERE path = '$MUSIC/borrar.mp3';")" = "$2" ] \
    || { echo "$1: deleted file's record count is not $2"; exit 1; }
}

# 1. The start follows the renamed file; the deleted one is only missing.
ZOL_SHOT_STATUS="Relocalizadas 1 pistas" ZOL_SHOT_SECONDS=6 run start "$PROG" --null-audio --screenshot start.png
kept "start"
deleted_kept "start" 1
[ "$(status_field start status_text)" = "Relocalizadas 1 pistas movidas o renombradas, con sus cues, rejilla y valoración." ] \
  || { echo "start: status '$(status_field start status_text)'"; exit 1; }

# The missing-files bar's button: the widest green button of the picture.
convert start.png start.ppm
read -r bx by < <(python3 "$HERE/fixtures/wide_button.py" start.ppm 200) || true
[ -n "${bx:-}" ] || { echo "no relocation button in the missing-files bar"; exit 1; }
echo "relocation button at $bx $by"

# 2. "Relocalizar…", the question answered "No": nothing is dropped, the status line warns.
ZOL_DIALOG_ANSWER="" ZOL_DIALOG_LOG="$WORK/asked-no.txt" CLICK_AT="$bx $by" CLICK_REF=start.png \
  ZOL_SHOT_STATUS="Relocalizadas 0 pistas" ZOL_SHOT_SECONDS=12 \
  run no bash "$HERE/fixtures/click_at.sh" "$PROG" --null-audio --screenshot no.png
kept "answered no"
deleted_kept "answered no" 1
grep -qx "borrar.mp3" "$WORK/asked-no.txt" || { echo "answered no: the question did not name the file"; cat "$WORK/asked-no.txt"; exit 1; }
[ "$(status_field no status_text)" = "Relocalizadas 0 pistas movidas. 1 pistas no se encuentran (borrar.mp3): pulsa otra vez «Relocalizar» para quitarlas de la colección." ] \
  || { echo "answered no: status '$(status_field no status_text)'"; exit 1; }
[ "$(status_field no status_warning)" = "1" ] || { echo "answered no: not a warning"; exit 1; }

# 3. Asked again and answered "Sí": the deleted file's record goes, the renamed one stays.
ZOL_DIALOG_ANSWER="si" ZOL_DIALOG_LOG="$WORK/asked-yes.txt" CLICK_AT="$bx $by" CLICK_REF=start.png \
  ZOL_SHOT_STATUS="Relocalizadas 0 pistas" ZOL_SHOT_SECONDS=12 \
  run yes bash "$HERE/fixtures/click_at.sh" "$PROG" --null-audio --screenshot yes.png
kept "answered yes"
deleted_kept "answered yes" 0
grep -qx "borrar.mp3" "$WORK/asked-yes.txt" || { echo "answered yes: not asked again with the name"; exit 1; }
[ "$(status_field yes status_text)" = "Relocalizadas 0 pistas movidas; quitadas 1 pistas no encontradas." ] \
  || { echo "answered yes: status '$(status_field yes status_text)'"; exit 1; }
echo "ok"
