#!/usr/bin/env bash
# Mix recording and Automix in the real program, driven by the event scheduler's file.
# 1. Start, stop, start, stop in one scheduler pass: two WAV files in the recordings folder, the
#    second numbered " (2)" when both starts share a second, each with its tracklist (header line, LF only), both in the library
#    and in its "Grabaciones" playlist.
# 2. Three generated 20 s drum tracks at 128 BPM in the "Automix" playlist; the scheduler starts a
#    recording and Automix in one minute and stops the recording in the next: the tracklist shows
#    the list played A, B, A with each new track starting one 16-beat fade (7.5 s) before the end
#    of the one before.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
DRUMS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/drums.py"
PROG="$1"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
cd "$WORK"
mkdir -p "$WORK/rec"

for name in uno dos tres; do python3 "$DRUMS" "$name.wav" 128 20 7; done

printf '{"uiVer": 9, "recFolder": "%s/rec"}' "$WORK" > "$DATA/ajustes.json"

# Events of the minute now running (or of the next one when this one is nearly over).
schedule() {  # minimum seconds left in the minute, then "offset:action" pairs
    local need="$1"; shift
    local s; s=$(date +%-S)
    if [ $(( 60 - s )) -lt "$need" ]; then sleep $(( 61 - s )); fi
    python3 - "$DATA/programador.json" "$@" <<'PY'
import json, sys, time
t = time.localtime()
events = []
for pair in sys.argv[2:]:
    offset, action = (int(x) for x in pair.split(':'))
    m = (t.tm_hour * 60 + t.tm_min + offset) % 1440
    events.append({"hora": m // 60, "minuto": m % 60, "accion": action, "activo": True, "ultimo": ""})
json.dump({"eventos": events}, open(sys.argv[1], "w"))
PY
}

# ---- 1. Two recordings in one second.
schedule 15 0:0 0:1 0:0 0:1
ZOL_SHOT_SECONDS=5 x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$WORK/uno.png"

python3 - "$WORK" "$DATA" <<'PY'
import glob, os, re, sqlite3, sys
work, data = sys.argv[1], sys.argv[2]
wavs = sorted(glob.glob(work + '/rec/*.wav'))
assert len(wavs) == 2, wavs
stamp = r'Mezcla \d{4}-\d\d-\d\d \d\d-\d\d-\d\d'
numbered = [w for w in wavs if w.endswith(' (2).wav')]
if numbered:
    # Both starts fell in one second: the second file carries " (2)".
    assert len(numbered) == 1, wavs
    second = numbered[0]
    first = second[:-len(' (2).wav')] + '.wav'
    assert first in wavs, wavs
else:
    # The clock turned a second between the two starts (the numbering rule itself is proved by
    # the unit tests on a fixed time): two plain stamps, the later one second.
    first, second = wavs
    assert re.fullmatch(stamp + r'\.wav', os.path.basename(second)), second
assert re.fullmatch(stamp + r'\.wav', os.path.basename(first)), first
header = 'DJ BRUMO QUINTES — registro de reproducción (no detecta audibilidad del master)\n'
for w in wavs:
    assert open(w, 'rb').read(4) == b'RIFF', w
    txt = open(w[:-4] + '.txt', 'rb').read().decode('utf-8')
    assert txt == header, repr(txt)
assert not glob.glob(work + '/rec/*.tmp'), 'temporary file left behind'
db = sqlite3.connect(data + '/biblioteca.db')
paths = {r[0] for r in db.execute('SELECT path FROM tracks')}
assert first in paths and second in paths, paths
lists = db.execute("SELECT id FROM playlists WHERE name = 'Grabaciones'").fetchall()
assert len(lists) == 1, lists
items = [r[0] for r in db.execute('SELECT path FROM playlist_items WHERE playlist_id = ? ORDER BY pos', lists[0])]
assert items == [first, second], items
print('recordings:', os.path.basename(first), '+', os.path.basename(second))
PY

# ---- 2. Automix over the three tracks while the mix is recorded.
python3 - "$WORK" "$DATA" <<'PY'
import sqlite3, sys
work, data = sys.argv[1], sys.argv[2]
db = sqlite3.connect(data + '/biblioteca.db')
# The side panel of the first run may have made the (empty) list already: fill that one.
row = db.execute("SELECT id FROM playlists WHERE name = 'Automix' ORDER BY pos LIMIT 1").fetchone()
if row:
    pid = row[0]
    db.execute('DELETE FROM playlist_items WHERE playlist_id = ?', (pid,))
else:
    pos = db.execute('SELECT COALESCE(MAX(pos), -1) + 1 FROM playlists').fetchone()[0]
    pid = db.execute('SELECT COALESCE(MAX(id), 0) + 1 FROM playlists').fetchone()[0]
    db.execute('INSERT INTO playlists (id, name, pos) VALUES (?, ?, ?)', (pid, 'Automix', pos))
for i, name in enumerate(('uno', 'dos', 'tres')):
    db.execute('INSERT INTO playlist_items (playlist_id, pos, path) VALUES (?, ?, ?)', (pid, i, '%s/%s.wav' % (work, name)))
db.commit()
PY
rm -f "$WORK"/rec/*
schedule 57 0:0 0:2 1:1
left=$(( 60 - $(date +%-S) ))
ZOL_SHOT_SECONDS=$(( left + 6 )) x_run 1920x1080x24 "$PROG" --null-audio --screenshot "$WORK/dos.png"

python3 - "$WORK" <<'PY'
import glob, sys
work = sys.argv[1]
wavs = glob.glob(work + '/rec/*.wav')
assert len(wavs) == 1, wavs
raw = open(wavs[0][:-4] + '.txt', 'rb').read()
assert b'\r' not in raw
lines = raw.decode('utf-8').split('\n')
assert lines[-1] == '', 'last line without its line feed'
lines = lines[1:-1]
print('\n'.join(lines))
assert len(lines) == 3, lines

def parse(line):
    when, deck, who = line.split(' | ')
    m, s = when.split(':')
    return int(m) * 60 + float(s), deck, who

entries = [parse(l) for l in lines]
assert [e[1] for e in entries] == ['Deck A', 'Deck B', 'Deck A'], entries
assert [e[2] for e in entries] == [' - uno', ' - dos', ' - tres'], entries  # no artist tag: title only
# Each track starts 16 beats at 128 BPM (7.5 s) before the end of the 20 s one before it.
for a, b in zip(entries, entries[1:]):
    gap = b[0] - a[0]
    assert 11.5 < gap < 14.0, (a, b, gap)
PY
echo "ok"
