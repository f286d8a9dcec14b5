#!/usr/bin/env bash
# Installs what is needed, builds, and runs the server on the shipped example pools: the window
# (kvserver) when a display is available, else the service without a window (kvserverd).
# The example home is copied to build/home on the first run, so settings saved while it runs
# stay out of the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the programs it runs: the tests and benchmarks are for scripts/test.sh.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  bash scripts/build.sh --target kvserver kvserverd kvserverctl kvclient
else
  bash scripts/build.sh --target kvserverd kvserverctl kvclient
fi
bin=${KV_BUILD_DIR:-build}/bin
home=${KV_BUILD_DIR:-build}/home
if [ ! -d "$home" ]; then
  mkdir -p "$home"
  cp -r examples/cfg "$home/"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/kvserver" ]; then
  echo "Starting kvserver, the administration window, on $home."
  echo "From another terminal: $bin/kvserverctl --home $home status"
  exec "$bin/kvserver" --home "$home" "$@"
fi
echo "No display: starting kvserverd, the service without a window, on $home."
echo "From another terminal: $bin/kvserverctl --home $home status"
exec "$bin/kvserverd" --home "$home" "$@"
