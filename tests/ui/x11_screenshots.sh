#!/usr/bin/env bash
# The window on a real X server: Xvfb with the openbox window manager, so that windows get real
# frames, focus and a desktop to be centred on. kvserver-screenshots runs there and writes its
# pictures (main window, application list, settings dialog, a message box, six pools with fifty
# workstations) as the screen shows them. Look at them after a change of the window; the README's
# pictures come from this script:
#   tests/ui/x11_screenshots.sh [--bin DIR] [OUTDIR]    (OUTDIR default: docs/screenshots)
# Needs xvfb, openbox and x11-utils (scripts/install-deps.sh). Traffic stays on loopback.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KV_BUILD_DIR:-$root/build}/bin
if [ "${1:-}" = "--bin" ]; then bin=$2; shift 2; fi
out=${1:-$root/docs/screenshots}
for tool in Xvfb openbox xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bin/kvserver-screenshots" ] || { echo "$0: $bin/kvserver-screenshots is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/kvx11-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
number=$((100 + $$ % 400))
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=:$number
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo -display "$display" >/dev/null 2>&1 || { echo "$0: Xvfb did not start" >&2; exit 1; }
DISPLAY=$display openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime \
  "$bin/kvserver-screenshots" "$out"
echo "pictures in $out"
