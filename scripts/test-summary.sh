#!/usr/bin/env bash
# Prints the cost of a CTest run from its output (the lines "N/M Test #K: name ... Passed 1.23 sec"):
# the ten slowest tests, then the totals: tests, the sum of their times, the end-to-end share, and
# the wall time CTest reports. Usage: test-summary.sh CTEST_OUTPUT [COUNT]
set -euo pipefail
log="$1"
count="${2:-10}"
[ -f "$log" ] || { echo "test-summary: no CTest output at $log" >&2; exit 1; }
results="$(mktemp)"
trap 'rm -f "$results"' EXIT
# name, result, seconds: one line per finished test.
sed -n -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: +([^ ]+) +\.*[ *]*([A-Za-z]+)[^0-9]* ([0-9]+\.[0-9]+) sec.*$/\1 \2 \3/p' "$log" > "$results"
echo
echo "== Slowest $count tests =="
sort -k3,3 -g -r "$results" | head -n "$count" | awk '{ printf "%9.2f s  %-8s %s\n", $3, $2, $1 }'
echo "== Totals =="
awk '
    { n++; sum += $3; if ($1 ~ /^e2e_/) { e2e++; e2esum += $3 } if ($2 != "Passed") other[$2]++ }
    END {
        printf "%d tests, %.1f min of test time (end-to-end: %d tests, %.1f min)\n", n, sum / 60, e2e, e2esum / 60
        for (r in other) printf "%s: %d\n", r, other[r]
    }' "$results"
wall=$(sed -n -E 's/^Total Test time \(real\) = +([0-9.]+) sec.*/\1/p' "$log" | tail -n1)
[ -z "$wall" ] || awk -v w="$wall" 'BEGIN { printf "wall time of the run: %.1f min\n", w / 60 }'
