#!/usr/bin/env bash
# Sets up what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test: the C++ unit tests and the
# end-to-end tests through CTest (under Xvfb and a private D-Bus session),
# then the front-end's unit tests.
#
# With QUORVANE_TEST_TIMES naming a file, each phase appends a line
# "phase NAME WALL USER SYSTEM" (seconds) to it, and Vitest writes its
# per-file report beside it: scripts/test-cost.sh reads them.
set -euo pipefail
cd "$(dirname "$0")/.."

times_file=${QUORVANE_TEST_TIMES:-}
# Processor time of this shell's finished children, in clock ticks:
# utime and stime of the children it has waited for (fields 16 and 17).
# The shell is named by BASHPID, not $$: a phase run in the background is
# counted by its own subshell.
child_ticks() { awk '{ print $16, $17 }' "/proc/$1/stat"; }
# phase NAME COMMAND…: runs the command; records its times when asked to,
# a failed phase's too, and returns its status.
phase() {
  local name=$1; shift
  if [ -z "$times_file" ]; then "$@"; return; fi
  local start=$EPOCHREALTIME self=$BASHPID user0 sys0 user1 sys1 status=0
  read -r user0 sys0 < <(child_ticks "$self")
  "$@" || status=$?
  read -r user1 sys1 < <(child_ticks "$self")
  local tick; tick=$(getconf CLK_TCK)
  awk -v n="$name" -v s="$start" -v e="$EPOCHREALTIME" -v u=$((user1 - user0)) -v y=$((sys1 - sys0)) -v t="$tick" \
    'BEGIN { printf "phase %s %.1f %.1f %.1f\n", n, e - s, u / t, y / t }' >>"$times_file"
  return "$status"
}

phase setup scripts/setup.sh

jobs=$(nproc)
# The test build has self-update switched on: a key pair made here with
# minisign (never a real signing key) and an update service on loopback.
keys=build-test/update-keys
if [ ! -f "$keys/update.pub" ]; then
  mkdir -p "$keys"
  minisign -G -W -p "$keys/update.pub" -s "$keys/update.key" >/dev/null
fi
# Line tables only (-g1): the sanitizers' reports still name every frame's
# function, file and line, and the objects and links are a fraction of the
# size that full debugging information makes them.
#
# A unity build: each target's files are compiled as one unit, so that the
# templates they share (JSON, fmt, Asio, GoogleTest) are instantiated and
# sanitized once per target rather than once per file, which took most of the
# build's time (sixteen files to a unit took 2,000 s of processor time, one
# unit per target 1,270 s). The largest unit needs 2.4 GB of memory. A
# file's own names must not clash with those of its target's other files.
phase configure cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
  -DQUORVANE_SANITIZE=ON -DQUORVANE_TESTS=ON \
  -DQUORVANE_UPDATE_ENDPOINT=http://127.0.0.1:47611/latest.json \
  -DQUORVANE_UPDATE_PUBKEY="$(base64 -w0 "$keys/update.pub")"
vitest_report=()
if [ -n "$times_file" ]; then
  vitest_report=(--reporter=default --reporter=json --outputFile.json="$times_file.vitest.json")
fi
vitest_run() { (cd frontend && npx vitest run --passWithNoTests "${vitest_report[@]}"); }

# Vitest needs the front-end's modules, not the C++ build, and its browser
# tests spend much of their time waiting on their pages: it runs beside the
# build, which yields the processor to it (nice), so that those waits are
# filled with compiling rather than left idle. Its output is shown once it
# ends, whole, rather than mixed into the build's.
# (Job control gives it a process group of its own, ended whole if the
# build fails.)
vitest_log=build-test/vitest.log
set -m
phase vitest vitest_run >"$vitest_log" 2>&1 &
vitest=$!
set +m
trap 'kill -- -"$vitest" 2>/dev/null || true' EXIT
phase build nice -n 10 cmake --build build-test -j "$jobs"
vitest_status=0
wait "$vitest" || vitest_status=$?
trap - EXIT
cat "$vitest_log"
if [ "$vitest_status" -ne 0 ]; then
  echo "test.sh: the front-end's tests failed (above)" >&2
  exit "$vitest_status"
fi

# handle_sigill: undefined behaviour ends at a trap (see CMakeLists.txt), and
# AddressSanitizer then prints where.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_odr_violation=0:handle_sigill=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Mesa's shader cache is written under an end-to-end test's private home by
# web processes still winding down, racing the removal of that home.
export MESA_SHADER_CACHE_DISABLE=true
# Two more tests than cores: most of them spend much of their time waiting
# (on a page, a child, a server on loopback), and with one test per core a
# two-core machine ran the end-to-end tests, which count two processors
# each, one at a time with a core idle for most of it. Twice as many as
# cores was too many on six: a web page walking every figure was taken for
# hung.
phase ctest xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- \
  ctest --test-dir build-test --output-on-failure -j "$((jobs + 2))" "$@"
