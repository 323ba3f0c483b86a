#!/usr/bin/env bash
# Start-up time of the real program: from exec to the first presented frame, under one Xvfb
# server started here, with an empty library and with a library of 50 000 tracks. The program's
# frame log (ZOL_FRAME_LOG) gives the wall-clock time of its first frame; the exec time is taken
# right before the program is started. Prints the median of RUNS runs (5 by default) of each case
# against its target and exits non-zero when a median misses it.
#
#   bench/startup.sh [path/to/djbrumo]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PROG="$(realpath "${1:-$ROOT/build/djbrumo}")"
RUNS="${RUNS:-5}"
WORK="$(mktemp -d)"
XPID=""
cleanup() { [ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

DISPLAY_NUMBER=$(( 90 + RANDOM % 400 ))
Xvfb ":$DISPLAY_NUMBER" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && break; sleep 0.1; done
export DISPLAY=":$DISPLAY_NUMBER"

# One start: prints the seconds from exec to the first frame, then the CPU seconds the main
# thread and the whole process had used by then (from the frame log; 0 when it has none).
one_start() {
    local data="$1" log="$WORK/frames.txt"
    rm -f "$log"
    local t0; t0=$(date +%s.%N)
    ZOL_DATA_DIR="$data" ZOL_FRAME_LOG="$log" "$PROG" --null-audio --screenshot "$WORK/shot.png" >/dev/null 2>&1
    local first thread process
    first=$(awk '$1 == "first_frame_unix" {print $2}' "$log")
    thread=$(awk '$1 == "first_frame_thread_cpu" {print $2}' "$log")
    process=$(awk '$1 == "first_frame_process_cpu" {print $2}' "$log")
    python3 -c 'import sys; print("%.3f %.3f %.3f" % (float(sys.argv[1]) - float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])))' \
        "$first" "$t0" "${thread:-0}" "${process:-0}"
}

# The median of each column over RUNS starts: wall, main-thread CPU, process CPU.
median_of_runs() {
    local data="$1" lines=()
    one_start "$data" >/dev/null   # warms the page cache and leaves the settings and session files
    for _ in $(seq "$RUNS"); do lines+=("$(one_start "$data")"); done
    local column
    for column in 1 2 3; do
        printf '%s\n' "${lines[@]}" | awk -v c="$column" '{print $c}' | sort -n |
            awk '{a[NR] = $1} END {printf "%s ", a[int((NR + 1) / 2)]}'
    done
    echo
}

EMPTY="$WORK/vacia"; BIG="$WORK/grande"
mkdir -p "$EMPTY" "$BIG"
# The big library: the program makes its database, then 50 000 track rows go in.
ZOL_DATA_DIR="$BIG" "$PROG" --null-audio --screenshot "$WORK/shot.png" >/dev/null 2>&1
python3 - "$BIG/biblioteca.db" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
# An empty library may not have been written yet: the tables the program reads, as it makes them.
db.executescript("""
CREATE TABLE IF NOT EXISTS info (k TEXT PRIMARY KEY, v TEXT);
CREATE TABLE IF NOT EXISTS folders (path TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS tracks (path TEXT PRIMARY KEY, title TEXT, artist TEXT, size INTEGER,
  mtime INTEGER, tag_bpm REAL, bpm REAL, anchor REAL, analyzed INTEGER, duration REAL, cue REAL,
  hotcues TEXT, musical_key INTEGER, key_analyzed INTEGER, play_count INTEGER, last_played INTEGER,
  first_seen INTEGER);
CREATE TABLE IF NOT EXISTS playlists (id INTEGER PRIMARY KEY, name TEXT, pos INTEGER);
CREATE TABLE IF NOT EXISTS playlist_items (playlist_id INTEGER, pos INTEGER, path TEXT);
CREATE TABLE IF NOT EXISTS track_extra (path TEXT PRIMARY KEY, genre TEXT, rating INTEGER,
  cue_names TEXT, tags_ver INTEGER);
INSERT OR REPLACE INTO info VALUES('version', '3');
""")
words = ["noche", "techno", "house", "deep", "luna", "fuego", "ritmo", "bajo", "mar", "sol"]
rnd = random.Random(7)
rows = []
for i in range(50000):
    rows.append(("/home/dj/Música/carpeta%d/pista%d.mp3" % (i % 300, i),
                 "%s %s %d" % (rnd.choice(words), rnd.choice(words), i), "DJ " + rnd.choice(words),
                 8000000 + i, 133000000000000000 + i, 0.0, 110 + rnd.random() * 40, 0.1, 1,
                 240.0 + i % 200, 0.0, "12.5", i % 24, 1, i % 20, 0, 0))
db.executemany("INSERT OR REPLACE INTO tracks (path, title, artist, size, mtime, tag_bpm, bpm, anchor, "
               "analyzed, duration, cue, hotcues, musical_key, key_analyzed, play_count, last_played, "
               "first_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
db.commit()
PY

status=0
# The wall time is judged; the CPU times show what start-up costs when the machine is busy.
report() {
    local name="$1" target="$3" got thread process
    read -r got thread process <<<"$2"
    local verdict; verdict=$(python3 -c 'import sys; print("ok" if float(sys.argv[1]) <= float(sys.argv[2]) else "SLOW")' "$got" "$target")
    printf '%-24s %6.3f s  (target %.1f s)  %s   CPU to first frame: main thread %.3f s, process %.3f s\n' \
        "$name" "$got" "$target" "$verdict" "$thread" "$process"
    [ "$verdict" = ok ] || status=1
}
report "empty library" "$(median_of_runs "$EMPTY")" 0.5
report "50 000 tracks" "$(median_of_runs "$BIG")" 0.9
exit $status
