#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) RUNS times in a row (3 by default) while busy loops,
# LOAD_PER_CORE for each core this script may use (3 by default, nproc×3 loops), keep every core
# busy beside it: the suite must pass on a loaded machine. The loops are started here and always
# ended when the script ends, however it ends. Arguments go to scripts/test.sh (and so to ctest),
# e.g. `scripts/test-under-load.sh -R '^e2e_shell_'` for a few tests only.
#
# On two cores: taskset -c 0,1 scripts/test-under-load.sh (the loops and the tests share them).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${RUNS:-3}"
LOAD_PER_CORE="${LOAD_PER_CORE:-3}"
cores=$(nproc)
loops=$(( cores * LOAD_PER_CORE ))

LOOP_PIDS=()
stop_loops() {
    local p
    for p in "${LOOP_PIDS[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    for p in "${LOOP_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    LOOP_PIDS=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The build first, unloaded: the load is for the tests.
"$ROOT/scripts/setup-deps.sh"
"$ROOT/scripts/build.sh"

for ((i = 0; i < loops; i++)); do
    bash -c 'while :; do :; done' &
    LOOP_PIDS+=($!)
done
echo "== $loops busy loops on $cores cores; $RUNS runs of scripts/test.sh $* =="
for ((run = 1; run <= RUNS; run++)); do
    start=$SECONDS
    rc=0
    "$ROOT/scripts/test.sh" "$@" || rc=$?
    echo "== run $run of $RUNS under load: $( [ "$rc" = 0 ] && echo passed || echo "FAILED ($rc)" )," \
         "$(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s =="
    [ "$rc" = 0 ] || exit "$rc"
done
echo "== all $RUNS runs passed under load =="
