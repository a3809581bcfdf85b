#!/usr/bin/env bash
# Measures what the test command costs: runs it from a clean clone of HEAD
# and prints, per phase, wall time and processor time (user + system), then
# the ten slowest build units, Vitest files and CTest tests.
#
#   scripts/test-cost.sh            on every core of this machine
#   scripts/test-cost.sh --cores 2  pinned to the first two cores
#
# The clone is made in a private scratch folder and kept (its path is
# printed) so that its logs can be read afterwards.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

pin=()
cores=$(nproc)
if [ "${1:-}" = "--cores" ]; then
  cores=$2
  pin=(taskset -c "0-$((cores - 1))")
  shift 2
fi
# Busy clock ticks of the cores the command runs on. The phases' processor
# times count only the processes the command waits for; WebKit's web and
# network processes, which outlive their programs, are counted here, and so
# is anything else that runs on these cores meanwhile.
busy_ticks() {
  awk -v n="$cores" '$1 ~ /^cpu[0-9]+$/ && substr($1, 4) + 0 < n { b += $2 + $3 + $4 + $7 + $8 + $9 } END { print b }' /proc/stat
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-cost.XXXXXX")
git clone -q --no-local "$repo" "$work/clone"
times="$work/times"
: >"$times"
echo "test-cost: $(git -C "$work/clone" rev-parse --short HEAD) in $work/clone, ${pin[*]:-all cores}"

start=$EPOCHREALTIME
busy0=$(busy_ticks)
status=0
(cd "$work/clone" && QUORVANE_TEST_TIMES="$times" "${pin[@]}" bash .ci/run "$@") >"$work/run.log" 2>&1 || status=$?
total=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }')
busy=$(awk -v a="$busy0" -v b="$(busy_ticks)" -v t="$(getconf CLK_TCK)" 'BEGIN { printf "%.0f", (b - a) / t }')

echo
echo "| phase | wall (s) | user (s) | system (s) |"
echo "|---|---:|---:|---:|"
awk '$1 == "phase" { printf "| %s | %s | %s | %s |\n", $2, $3, $4, $5; w += $3; u += $4; y += $5 }
     END { printf "| all phases | %.1f | %.1f | %.1f |\n", w, u, y }' "$times"
echo "| whole command | $total | | |"
echo
echo "Cores 0-$((cores - 1)) were busy $busy s of $(awk -v w="$total" -v n="$cores" 'BEGIN { printf "%.0f", w * n }') s."

echo
echo "Slowest build units (s):"
# .ninja_log: start and end in milliseconds, then the output's name.
# (head closes the pipe early, which pipefail would take for a failure.)
{ awk -F'\t' 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$work/clone/build-test/.ninja_log" 2>/dev/null |
  sort -rn | head -10; } || true

echo
echo "Slowest Vitest files (s):"
if [ -f "$times.vitest.json" ]; then
  node -e '
    const report = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const root = process.argv[2] + "/";
    console.log(`  ${report.numTotalTests} tests, ${report.numPassedTests} passed, ${report.numFailedTests} failed`);
    report.testResults
      .map((file) => [(file.endTime - file.startTime) / 1000, file.name.replace(root, "")])
      .sort((a, b) => b[0] - a[0]).slice(0, 10)
      .forEach(([seconds, name]) => console.log(`${seconds.toFixed(1).padStart(8)}  ${name}`));
  ' "$times.vitest.json" "$work/clone/frontend"
fi

echo
echo "Slowest CTest tests (s):"
# CTestCostData.txt: "name runs average-seconds" lines, then "---" and the failed.
{ awk '/^---/ { exit } NF == 3 { printf "%8.1f  %s\n", $3, $1 }' \
  "$work/clone/build-test/Testing/Temporary/CTestCostData.txt" 2>/dev/null | sort -rn | head -10; } || true
grep -E '^[0-9]+% tests passed' "$work/run.log" || true

echo
echo "test-cost: the command exited $status; its output is in $work/run.log"
exit "$status"
