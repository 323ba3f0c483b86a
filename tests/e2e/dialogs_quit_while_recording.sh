#!/usr/bin/env bash
# Quitting while the mix records, on a desktop without zenity or a session bus: closing the window
# asks the question in the window itself (read off the screen); "Sí" (Enter) ends the recording
# and the program. A SIGTERM needs nobody: the program stops the recording and exits at once (the run allows 60 s for a loaded machine).
# Both leave a finished WAV with its tracklist and no ".wav.tmp".
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
PROG="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DATA="$(mktemp -d)"
WORK="$(mktemp -d)"
trap 'rm -rf "$DATA" "$WORK"' EXIT
export ZOL_DATA_DIR="$DATA"
# No desktop dialog program and no session bus: only the program's own question can answer.
source "$HERE/fixtures/no_desktop_dialogs.sh"
cd "$WORK"

# One run: $1 = how it ends ("close" or "term"), in its own recording folder.
run_case() {
    local how=$1 rec="$WORK/rec-$1"
    mkdir -p "$rec"
    printf '{"uiVer": 9, "recFolder": "%s", "winW": 1280, "winH": 800}' "$rec" > "$DATA/ajustes.json"
    # Recording starts in the minute now running (or the next one when this one is nearly over).
    python3 "$HERE/fixtures/schedule_now.py" "$DATA/programador.json" 0
    cat > "$WORK/run.sh" <<SH
set -euo pipefail
"$PROG" --null-audio &
pid=\$!
for i in \$(seq 1 3000); do
    ls "$rec/"*.wav.tmp >/dev/null 2>&1 && break
    kill -0 \$pid 2>/dev/null || { echo "the program ended early"; exit 1; }
    sleep 0.1
done
ls "$rec/"*.wav.tmp >/dev/null 2>&1 || { kill -KILL \$pid; echo "the recording never started"; exit 1; }
win=\$(xdotool search --name "DJ Brumo Quintes" | head -n1)
# Ended once the file holds three seconds of sound, however long the machine takes to record them.
end=\$((SECONDS + 600))
until python3 "$HERE/fixtures/wav_held_seconds.py" "$rec/"*.wav.tmp 3; do
    [ \$SECONDS -lt \$end ] || { kill -KILL \$pid; echo "the recording never held three seconds"; exit 1; }
    sleep 0.2
done
if [ "$how" = close ]; then
    python3 "$HERE/fixtures/close_window.py" "\$win"
    asked=0
    end=\$((SECONDS + 300))
    while [ \$SECONDS -lt \$end ]; do
        sleep 1
        import -window root "$WORK/question.png"
        if SCREEN_REGION=800x400+240+200 python3 "$HERE/fixtures/screen_text.py" find "$WORK/question.png" Detener >/dev/null; then asked=1; break; fi
    done
    [ \$asked = 1 ] || { kill -KILL \$pid; echo "no question on screen"; exit 1; }
    SCREEN_REGION=800x400+240+200 python3 "$HERE/fixtures/screen_text.py" text "$WORK/question.png" | grep -i "grab" || true
    # Still recording while the question is open.
    ls "$rec/"*.wav.tmp >/dev/null
    xdotool mousemove 640 400 key Return
    for i in \$(seq 1 600); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
    kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "the program did not exit after yes"; exit 1; }
    wait \$pid
else
    start=\$(date +%s.%N)
    kill -TERM \$pid
    for i in \$(seq 1 600); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
    kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "still running 60 s after SIGTERM"; exit 1; }
    wait \$pid
    echo "exit \$(python3 -c "import time,sys; print(round(time.time()-float(sys.argv[1]),2))" \$start) s after SIGTERM"
fi
SH
    x_run 1280x800x24 bash ${E2E_TRACE:+-x} "$WORK/run.sh"
    ls "$rec/"*.wav.tmp >/dev/null 2>&1 && { echo "$how: a .wav.tmp was left"; ls -l "$rec"; exit 1; }
    local wav
    wav=$(ls "$rec/"*.wav | head -n1)
    [ -f "$wav" ] || { echo "$how: no finished recording"; exit 1; }
    local seconds
    seconds=$(sox --i -D "$wav")
    echo "$how: $(basename "$wav"), $seconds s"
    python3 -c "import sys; assert float(sys.argv[1]) >= 2.0, sys.argv[1]" "$seconds"
    local txt="${wav%.wav}.txt"
    [ -f "$txt" ] || { echo "$how: no tracklist beside the recording"; exit 1; }
    head -n 1 "$txt" | grep -q "registro de reproducción" || { echo "$how: the tracklist has no header"; exit 1; }
    rm -f "$DATA/programador.json"
}

run_case close
run_case term
echo "ok"
