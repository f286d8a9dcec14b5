#!/usr/bin/env bash
# Configures and builds KVServer into build/ (or $KV_BUILD_DIR). Extra CMake options may follow.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DKV_WERROR=ON "$@" >/dev/null
cmake --build "$build"
