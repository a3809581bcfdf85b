#!/usr/bin/env bash
# Sets up what is missing, builds the program and starts it (under Xvfb when
# there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF
cmake --build build --target quorvane
# A program started from the build folder has no resources beside it: it
# reads the repository's.
export QUORVANE_RESOURCES="${QUORVANE_RESOURCES:-$PWD/resources}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/app/quorvane "$@"
fi
exec build/app/quorvane "$@"
