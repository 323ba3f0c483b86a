#!/usr/bin/env bash
# A recording cut short: the real program records the mix (started by the event scheduler) and is
# killed with SIGKILL once the recording file holds 10 s of sound. The next start finds the ".wav.tmp",
# gives it a header for all the data it holds (sox reads its full length), its final name, its
# library and "Grabaciones" entries, and the tracklist written while it ran is there beside it.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"
mkdir -p "$WORK/rec"
XVFB=(x_run 1920x1080x24)
printf '{"uiVer": 9, "recFolder": "%s/rec"}' "$WORK" > "$DATA/ajustes.json"

# Recording starts in the minute now running (or the next one when this one is nearly over).
python3 "$(dirname "${BASH_SOURCE[0]}")/fixtures/schedule_now.py" "$DATA/programador.json" 0

cat > "$WORK/kill.sh" <<SH
set -e
"$PROG" --null-audio &
pid=\$!
for i in \$(seq 1 3000); do
    if ls "$WORK/rec/"*.wav.tmp >/dev/null 2>&1; then break; fi
    sleep 0.1
done
ls "$WORK/rec/"*.wav.tmp >/dev/null 2>&1 || { kill -KILL \$pid; echo "the recording never started"; exit 1; }
# Killed once the file holds ten seconds of sound, however long the machine takes to record them.
end=\$((SECONDS + 600))
until python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/wav_held_seconds.py" "$WORK/rec/"*.wav.tmp 10; do
    [ \$SECONDS -lt \$end ] || { kill -KILL \$pid; echo "the recording never held ten seconds"; exit 1; }
    sleep 0.2
done
kill -KILL \$pid
wait \$pid || true
SH
"${XVFB[@]}" bash "$WORK/kill.sh"
tmp=$(ls "$WORK/rec/"*.wav.tmp)
wav="${tmp%.tmp}"
echo "left behind: $(basename "$tmp"), $(stat -c %s "$tmp") bytes"

# The next start, without the scheduler's event.
rm -f "$DATA/programador.json"
ZOL_SHOT_SECONDS=3 "${XVFB[@]}" "$PROG" --null-audio --screenshot "$WORK/after.png"

[ ! -e "$tmp" ] || { echo "the .tmp file is still there"; exit 1; }
[ -f "$wav" ] || { echo "no recovered recording"; ls -l "$WORK/rec"; exit 1; }
seconds=$(sox --i -D "$wav")
rate=$(sox --i -r "$wav")
bytes=$(stat -c %s "$wav")
echo "recovered: $(basename "$wav"), $seconds s at $rate Hz, $bytes bytes"
python3 - "$seconds" "$rate" "$bytes" <<'PY'
import sys
seconds, rate, size = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
assert seconds >= 9.0, ("too short for the 10 s recorded", seconds)
# 16-bit stereo after an 80-byte header: the header covers every whole frame in the file.
frames = (size - 80) // 4
assert abs(seconds * rate - frames) <= 1, (seconds * rate, frames)
PY
txt="${wav%.wav}.txt"
[ -f "$txt" ] || { echo "no tracklist beside the recording"; exit 1; }
head -n 1 "$txt" | grep -q "registro de reproducción" || { echo "the tracklist has no header"; cat "$txt"; exit 1; }
python3 - "$DATA/biblioteca.db" "$wav" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
paths = {r[0] for r in db.execute('SELECT path FROM tracks')}
assert sys.argv[2] in paths, paths
lists = db.execute("SELECT id FROM playlists WHERE name = 'Grabaciones'").fetchall()
assert len(lists) == 1, lists
items = [r[0] for r in db.execute('SELECT path FROM playlist_items WHERE playlist_id = ?', lists[0])]
assert sys.argv[2] in items, items
PY
echo "ok"
