#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and end-to-end), then
# prints the ten slowest tests and the totals, so that a test that grows costly is seen.
# CTEST_JOBS sets how many tests run at once (every core by default); extra arguments go to
# ctest (e.g. -R e2e_shell to run only some).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup-deps.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
mkdir -p Testing
LOG="$BUILD_DIR/Testing/test-output.txt"
# Seconds of processor time (user and system) of the children this shell has waited for, into
# CPU_SECONDS (`times` runs in this shell itself: a subshell would count only its own).
children_cpu() {
    times > "$LOG.times"
    CPU_SECONDS=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$LOG.times")
    rm -f "$LOG.times"
}
children_cpu
cpu_before=$CPU_SECONDS
start=$SECONDS
rc=0
ctest --output-on-failure -j "${CTEST_JOBS:-$(nproc)}" --timeout 600 "$@" 2>&1 | tee "$LOG" || rc=$?
bash "$ROOT/scripts/test-summary.sh" "$LOG" || true
children_cpu
cpu=$(awk -v a="$cpu_before" -v b="$CPU_SECONDS" 'BEGIN { printf "%.1f", (b - a) / 60 }')
echo "the suite: $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s wall, $cpu min of processor time"
exit "$rc"
