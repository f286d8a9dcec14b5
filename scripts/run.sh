#!/usr/bin/env bash
# Installs what is needed, builds, and runs the server on the shipped example pools.
# The example home is copied to build/home on the first run, so settings saved while it runs
# stay out of the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
home=build/home
if [ ! -d "$home" ]; then
  mkdir -p "$home"
  cp -r examples/cfg "$home/"
fi
exec build/bin/kvserverd --home "$home" "$@"
