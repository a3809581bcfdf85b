#!/usr/bin/env bash
# Sets up what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test: the C++ unit tests and the
# end-to-end tests through CTest (under Xvfb and a private D-Bus session),
# then the front-end's unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# The test build has self-update switched on: a key pair made here with
# minisign (never a real signing key) and an update service on loopback.
keys=build-test/update-keys
if [ ! -f "$keys/update.pub" ]; then
  mkdir -p "$keys"
  minisign -G -W -p "$keys/update.pub" -s "$keys/update.key" >/dev/null
fi
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_TESTS=ON \
  -DQUORVANE_UPDATE_ENDPOINT=http://127.0.0.1:47611/latest.json \
  -DQUORVANE_UPDATE_PUBKEY="$(base64 -w0 "$keys/update.pub")"
cmake --build build-test -j "$jobs"

(cd frontend && npx vitest run --passWithNoTests)

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_odr_violation=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Mesa's shader cache is written under an end-to-end test's private home by
# web processes still winding down, racing the removal of that home.
export MESA_SHADER_CACHE_DISABLE=true
xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- \
  ctest --test-dir build-test --output-on-failure -j "$jobs" "$@"
