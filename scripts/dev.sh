#!/usr/bin/env bash
# A development run: the front-end's development server on the configured
# development address (http://localhost:1420/) and the program, built for
# development into build-dev/, showing the server's page in place of its
# embedded one. Edits under frontend/src reach the running window at once.
# Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-dev -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_TESTS=OFF -DQUORVANE_DEV_SERVER=ON
cmake --build build-dev --target quorvane

dev_url=$(node -p 'require("./frontend/quorvane.conf.json").build.devUrl')
port=$(node -p 'new URL(process.argv[1]).port || "80"' "$dev_url")
# Vite itself, not through npm, so that its process id is the one to end.
(cd frontend && exec node node_modules/vite/bin/vite.js --port "$port" --strictPort) &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 120); do
  if curl -sf -o /dev/null "$dev_url"; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "dev: the development server ended before it answered on $dev_url" >&2
    exit 1
  fi
  sleep 0.5
done

# A program started from the build folder has no resources beside it: it
# reads the repository's.
export QUORVANE_RESOURCES="${QUORVANE_RESOURCES:-$PWD/resources}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" build-dev/app/quorvane --dev "$@"
else
  build-dev/app/quorvane --dev "$@"
fi
