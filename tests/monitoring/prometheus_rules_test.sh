#!/usr/bin/env bash
# The Prometheus rules of packaging/prometheus: promtool checks them and runs their unit tests.
# promtool comes out of Debian's prometheus package (scripts/install-deps.sh puts it in
# .tools/prometheus; installing the package would start a Prometheus server).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
promtool="$root/.tools/prometheus/usr/bin/promtool"
if [ ! -x "$promtool" ]; then
  promtool=$(command -v promtool || true)
fi
if [ -z "$promtool" ]; then
  echo "promtool not found: run scripts/install-deps.sh" >&2
  exit 1
fi
cd "$root/packaging/prometheus"
"$promtool" check rules kvserver-alerts.yml
"$promtool" test rules kvserver-alerts.test.yml
