#!/usr/bin/env bash
# The X server fixture every end-to-end run draws on (fixtures/x_server.sh): twelve runs started
# in the same instant each get a display of their own that takes clients, a run's exit code is
# its command's, its server is gone when it returns (even when the command fails), a server that
# cannot start fails the run with 125 and its log, and a script-long server exports DISPLAY.
set -euo pipefail
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/x_server.sh"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The server of the run a command runs in (a child of the same shell as the command).
server_of() { pgrep -P "$1" -x Xvfb; }
export -f server_of

# 1. Twelve at once; each holds its display until all twelve are up, so that they all overlap.
for i in $(seq 1 12); do
    x_run 640x480x24 bash -c 'xdpyinfo >/dev/null || exit 9; echo "$DISPLAY $(server_of $PPID)" > "$0/display-$1";
        touch "$0/up-$1"; end=$((SECONDS + 120));
        while [ "$(ls "$0" | grep -c "^up-")" -lt 12 ] && [ $SECONDS -lt $end ]; do sleep 0.1; done
        exit 7' "$WORK" "$i" > "$WORK/out-$i" 2>&1 &
    echo $! > "$WORK/pid-$i"
done
for i in $(seq 1 12); do
    rc=0
    wait "$(cat "$WORK/pid-$i")" || rc=$?
    [ "$rc" = 7 ] || { echo "run $i: exit $rc, expected its command's 7"; cat "$WORK/out-$i"; exit 1; }
done
[ "$(ls "$WORK" | grep -c "^up-")" = 12 ] || { echo "not every run had a display"; exit 1; }
displays=$(cut -d' ' -f1 "$WORK"/display-* | sort)
echo "displays: $(echo $displays)"
[ "$(echo "$displays" | sort -u | wc -l)" = 12 ] || { echo "two runs shared a display"; exit 1; }

# 2. Every server ended with its run.
for pid in $(cut -d' ' -f2 "$WORK"/display-*); do
    ! kill -0 "$pid" 2>/dev/null || { echo "server $pid outlived its run"; exit 1; }
done

# 3. A failing command: its code, and its server gone too.
rc=0
x_run 640x480x24 bash -c 'server_of $PPID > "$0"; exit 3' "$WORK/failed" || rc=$?
[ "$rc" = 3 ] || { echo "failing command: exit $rc, expected 3"; exit 1; }
[ -s "$WORK/failed" ] || { echo "the failing command saw no server"; exit 1; }
! kill -0 "$(cat "$WORK/failed")" 2>/dev/null || { echo "the failing command's server is still there"; exit 1; }

# 4. A server that cannot start (a screen it refuses): 125 and its log, the command never run.
rc=0
x_run not-a-screen touch "$WORK/ran" 2> "$WORK/bad.err" || rc=$?
[ "$rc" = 125 ] || { echo "unusable server: exit $rc, expected 125"; cat "$WORK/bad.err"; exit 1; }
[ ! -e "$WORK/ran" ] || { echo "the command ran without a server"; exit 1; }
grep -q "did not come up" "$WORK/bad.err" || { echo "no message for the server"; cat "$WORK/bad.err"; exit 1; }

# 5. A server for the rest of a shell.
(
    trap x_server_stop EXIT
    x_server_start 800x600x24
    info=$(xdpyinfo)
    grep -q "dimensions: *800x600 pixels" <<<"$info" || { echo "x_server_start: no 800x600 display at $DISPLAY"; exit 1; }
    echo "$X_SERVER_PID" > "$WORK/shell-server"
)
! kill -0 "$(cat "$WORK/shell-server")" 2>/dev/null || { echo "the shell's server outlived it"; exit 1; }
echo "ok"
