#!/usr/bin/env bash
# Files and folders as a new user's machine can hand them to the program, through the real window:
# 1. every file read by name at start (the settings, session, rack, MIDI, scheduler and ideas
#    files, the library database's three log files, the desktop's user-dirs file) in one shape
#    per run: a named pipe, a link to /dev/zero, a link to /dev/null, a folder, a file over its
#    limit. The start completes (the state dump is written; a hang would hold it until the
#    generous limit), the files read at start are named on standard error, and after the run's changes
#    (a folder added to the library, a theme, the session) each is as it was (a file over its
#    limit: kept beside as ".bak", its rule for a damaged file);
# 2. a start without HOME: the account's home takes the data; without any home the user is told
#    where this run's data goes and nothing is written into the current folder;
# 3. a Latin-1 XDG_DATA_HOME: the data goes into that very folder, not a sibling with U+FFFD;
# 4. a home that cannot be made: the user is told nothing will be saved;
# 5. a library of a later version (one more column, a newer version number): the run's change
#    is saved, the unknown column's values and the version are kept.
set -euo pipefail
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
WORK="$(mktemp -d)"
trap 'chmod -R u+w "$WORK" 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/xvfb_program.sh"
XVFB=(xvfb_program 1920x1080x24)
MUSIC="$WORK/música"
mkdir -p "$MUSIC"
sox -n -r 44100 -c 2 -b 16 "$MUSIC/tono.wav" synth 2 sine 440 vol 0.5

# run LABEL ENV... : one start with the state dump, its standard error in $WORK/LABEL.err.
run() {
    local label="$1"
    shift
    set +e
    (cd "$WORK/cwd" && "${XVFB[@]}" env "$@" timeout 120 "$PROG" --null-audio --theme 3 --add-folder "$MUSIC" \
        --dump-state "$WORK/$label.txt") 2> "$WORK/$label.err"
    local rc=$?
    set -e
    [ "$rc" = 0 ] || { echo "$label: exit code $rc"; tail -5 "$WORK/$label.err"; exit 1; }
    grep -q "^plato 0 | " "$WORK/$label.txt" || { echo "$label: no state dump"; exit 1; }
}
mkdir -p "$WORK/cwd"

# What a name is, without following it.
kind() { python3 -c 'import os, stat, sys
p = sys.argv[1]
s = os.lstat(p)
print(stat.S_IFMT(s.st_mode), os.readlink(p) if stat.S_ISLNK(s.st_mode) else "", len(os.listdir(p)) if stat.S_ISDIR(s.st_mode) else "")' "$1"; }

# 1. The table: each shape under every name at once.
declare -A LIMIT=([ajustes.json]=$((32 << 20)) [sesion.json]=$((1 << 20)) [rack.json]=$((4 << 20))
                  [midi.json]=$((4 << 20)) [programador.json]=$((4 << 20)) [ideas-mixlab.json]=$((16 << 20)))
data_names=(ajustes.json sesion.json rack.json midi.json programador.json ideas-mixlab.json)
# A good library first, so that the log files have a database beside them.
mkdir -p "$WORK/buena"
run buena ZOL_DATA_DIR="$WORK/buena"
test -s "$WORK/buena/biblioteca.db" || { echo "no first library"; exit 1; }
for shape in pipe zero null folder long; do
    base="$WORK/t-$shape"
    mkdir -p "$base/config" "$base/home"
    cp -a "$WORK/buena" "$base/datos"
    names=("${data_names[@]}")
    [ "$shape" = long ] || names+=(biblioteca.db-journal biblioteca.db-wal biblioteca.db-shm)
    paths=()
    declare -A BEFORE=()
    for n in "${names[@]}"; do paths+=("$base/datos/$n"); done
    paths+=("$base/config/user-dirs.dirs")
    for p in "${paths[@]}"; do
        rm -rf "$p"
        case "$shape" in
        pipe) mkfifo "$p" ;;
        zero) ln -s /dev/zero "$p" ;;
        null) ln -s /dev/null "$p" ;;
        folder) mkdir "$p" ;;
        long) n="$(basename "$p")"; head -c $(( ${LIMIT[$n]:-65536} + 1 )) /dev/zero | tr '\0' ' ' > "$p" ;;
        esac
        BEFORE[$p]="$(kind "$p")"
    done
    run "t-$shape" ZOL_DATA_DIR="$base/datos" HOME="$base/home" XDG_CONFIG_HOME="$base/config"
    # The ideas are read when the lab first opens, and the library names the first log file it
    # refuses (each is reported on its own by the unit tests).
    for n in "${names[@]}" user-dirs.dirs; do
        case "$n" in ideas-mixlab.json | biblioteca.db-wal | biblioteca.db-shm) continue ;; esac
        grep -qF "«$n»" "$WORK/t-$shape.err" || { echo "$shape: $n not reported:"; cat "$WORK/t-$shape.err"; exit 1; }
    done
    for p in "${paths[@]}"; do
        before="${BEFORE[$p]}"
        if [ "$shape" = long ]; then
            n="$(basename "$p")"
            size=$(( ${LIMIT[$n]:-65536} + 1 ))
            now=$(stat -c %s "$p")
            bak=$(stat -c %s "$p.bak" 2>/dev/null || echo 0)
            [ "$now" = "$size" ] || [ "$bak" = "$size" ] || { echo "long $n: neither kept nor set aside"; exit 1; }
        else
            [ "$(kind "$p")" = "$before" ] || { echo "$shape: $p changed: $(kind "$p") (was $before)"; exit 1; }
        fi
    done
done

# 2. No HOME: the account's home (ZOL_ACCOUNT_HOME stands in for the password entry here).
mkdir -p "$WORK/cuenta"
run sin-home -u HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u ZOL_DATA_DIR ZOL_ACCOUNT_HOME="$WORK/cuenta"
test -s "$WORK/cuenta/.local/share/TaveloDJ/ajustes.json" || { echo "no HOME: settings not in the account's home"; exit 1; }
test -s "$WORK/cuenta/.local/share/TaveloDJ/biblioteca.db" || { echo "no HOME: library not in the account's home"; exit 1; }
# No home at all: said, and nothing in the current folder.
mkdir -p "$WORK/tmp-run"
run sin-nada -u HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u ZOL_DATA_DIR ZOL_ACCOUNT_HOME= TMPDIR="$WORK/tmp-run"
grep -q "No se encuentra la carpeta personal (ni HOME ni la cuenta la indican): los datos y las grabaciones de esta sesión van a «$WORK/tmp-run/TaveloDJ-sin-carpeta-personal-" \
    "$WORK/sin-nada.err" || { echo "no home: not said"; cat "$WORK/sin-nada.err"; exit 1; }
ls "$WORK"/tmp-run/TaveloDJ-sin-carpeta-personal-*/TaveloDJ/ajustes.json > /dev/null || { echo "no home: no run-only data"; exit 1; }
[ -z "$(ls -A "$WORK/cwd")" ] || { echo "no home: written into the current folder:"; ls -A "$WORK/cwd"; exit 1; }

# 3. A Latin-1 XDG_DATA_HOME.
LATIN1="$(printf '%s/datos-m\xfasica' "$WORK")"
mkdir -p "$LATIN1"
run latin1 -u ZOL_DATA_DIR HOME="$WORK/cuenta" XDG_DATA_HOME="$LATIN1"
test -s "$LATIN1/TaveloDJ/ajustes.json" || { echo "latin-1: settings not in the folder named"; ls "$WORK"; exit 1; }
if ls "$WORK" | grep -q $'\xef\xbf\xbd'; then echo "latin-1: a sibling folder with U+FFFD"; ls "$WORK"; exit 1; fi

# 4. A home that cannot be made (a plain file on its way, which stops root too).
echo x > "$WORK/archivo"
run sin-escritura -u ZOL_DATA_DIR -u XDG_DATA_HOME HOME="$WORK/archivo/casa"
grep -q "No se puede escribir en la carpeta de datos «$WORK/archivo/casa/.local/share/TaveloDJ»: los cambios no se guardarán." \
    "$WORK/sin-escritura.err" || { echo "unwritable home: not said"; cat "$WORK/sin-escritura.err"; exit 1; }

# 5. A library of a later version.
NEWER="$WORK/nueva"
mkdir -p "$NEWER"
run nueva-primera ZOL_DATA_DIR="$NEWER"
# The song's row whether or not the first run's scan reached it, then what a later version adds.
sqlite3 "$NEWER/biblioteca.db" "INSERT OR IGNORE INTO tracks(path, title) VALUES('$MUSIC/tono.wav', 'tono');
    ALTER TABLE tracks ADD COLUMN energy REAL; UPDATE tracks SET energy = 0.75;
    UPDATE info SET v = '5' WHERE k = 'version'; DELETE FROM folders;"
run nueva ZOL_DATA_DIR="$NEWER"
grep -q "La biblioteca es de una versión más nueva del programa" "$WORK/nueva.err" || { echo "newer: not said"; exit 1; }
[ "$(sqlite3 "$NEWER/biblioteca.db" "SELECT v FROM info WHERE k='version'")" = 5 ] || { echo "newer: version lowered"; exit 1; }
[ "$(sqlite3 "$NEWER/biblioteca.db" "SELECT count(*) FROM tracks WHERE energy = 0.75")" = 1 ] ||
    { echo "newer: unknown column lost"; sqlite3 "$NEWER/biblioteca.db" "SELECT * FROM tracks"; exit 1; }
[ "$(sqlite3 "$NEWER/biblioteca.db" "SELECT path FROM folders")" = "$MUSIC" ] || { echo "newer: the run's change not saved"; exit 1; }
echo "ok"
