#!/usr/bin/env bash
# What a clean clone costs on a small machine: clones this repository's last commit into a
# temporary folder and, pinned to CORES (default "0,1", two cores) with taskset, builds it and
# runs the whole suite there with as many jobs as cores (scripts/test.sh), then prints the wall
# time of the build and of the suite beside scripts/test.sh's own figures. The compiler cache is
# left out (CCACHE_DISABLE=1) unless WARM_CACHE=1, as a clean CI machine has none; the third-party
# folder is this tree's .deps, linked, so nothing is downloaded. Measure on a quiet machine: on a
# busy one the figure is the other work's. KEEP=1 keeps the clone (its path is printed).
# Extra arguments go to ctest (e.g. -E '^e2e_' for the unit tests only).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CORES="${CORES:-0,1}"
jobs=$(taskset -c "$CORES" nproc)
[ -e "$ROOT/.deps" ] || { echo "no .deps in $ROOT: run scripts/setup-deps.sh first" >&2; exit 1; }
WORK="$(mktemp -d)"
if [ "${KEEP:-0}" = 1 ]; then echo "the clone stays in $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi

git clone -q "$ROOT" "$WORK/src"
ln -s "$(readlink -f "$ROOT/.deps")" "$WORK/src/.deps"
[ "${WARM_CACHE:-0}" = 1 ] || export CCACHE_DISABLE=1
export BUILD_DIR="$WORK/src/build"
echo "== $(git -C "$ROOT" log -1 --format='%h %s' | cut -c1-72) on cores $CORES ($jobs jobs)," \
     "$( [ -n "${CCACHE_DISABLE:-}" ] && echo "no compiler cache" || echo "warm compiler cache" ) =="

start=$SECONDS
taskset -c "$CORES" env JOBS="$jobs" "$WORK/src/scripts/build.sh" > "$WORK/build.log" 2>&1 ||
    { tail -n 30 "$WORK/build.log"; echo "the build failed"; exit 1; }
build=$((SECONDS - start))

start=$SECONDS
rc=0
taskset -c "$CORES" env JOBS="$jobs" CTEST_JOBS="$jobs" "$WORK/src/scripts/test.sh" "$@" > "$WORK/test.log" 2>&1 || rc=$?
suite=$((SECONDS - start))
# scripts/test.sh's own summary: everything from the slowest tests on.
sed -n '/^== Slowest/,$p' "$WORK/test.log"
[ "$rc" = 0 ] || { grep -A3 "tests failed\|The following tests FAILED" "$WORK/test.log" || true; }
echo "== build $((build / 60)) min $((build % 60)) s, suite $((suite / 60)) min $((suite % 60)) s," \
     "together $(((build + suite) / 60)) min on cores $CORES: $( [ "$rc" = 0 ] && echo passed || echo "FAILED ($rc)" ) =="
exit "$rc"
