#!/usr/bin/env bash
# The window's memory under workstation load: kvserver runs offscreen (a real window, rendering
# every page view it is given) with its first pool selected, and kvclient plays workstations that
# connect, release and leave as fast as they can, in three rounds with a pause after each. The
# resident memory of kvserver is printed before the load, at the end of each round and after its
# pause. A window that renders a bounded number of views keeps the second and third rounds where
# the first left it. Figures are printed, never judged. Loopback only.
#   bench/window_memory.sh [--bin DIR] [--seconds S] [--hosts N]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KV_BUILD_DIR:-$root/build}/bin
seconds=20
hosts=64
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --hosts) hosts=$2; shift ;;
    *) echo "usage: $0 [--bin DIR] [--seconds S] [--hosts N]" >&2; exit 1 ;;
  esac
  shift
done
for program in kvserver kvclient; do
  [ -x "$bin/$program" ] || { echo "$0: $bin/$program is missing (build it first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kvwinmem-XXXXXX)
pids=()
# shellcheck source=bench/bench_lib.sh
source "$root/bench/bench_lib.sh"  # cleanup, free_port, wait_for_line, field, rss_kb
trap cleanup EXIT

tcp=$(free_port)
udp=$(free_port)
mkdir -p "$work/home/cfg" "$work/runtime"
chmod 700 "$work/runtime"
printf '[ServerParameter]\nUdpPort=%s\nTCPPort=%s\nRefreshTime=60000\n[ServerIP]\nAddress=127.0.0.1\n' \
  "$udp" "$tcp" >"$work/home/cfg/cfg.ini"
cat >"$work/home/cfg/pools.json" <<'JSON'
{ "pools": [ { "id": "P01", "serial": "SN-0001",
  "fixed": [ { "kind": "QD", "nodes": 1000 }, { "kind": "QS", "nodes": 1000 } ] } ] }
JSON

QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime \
  "$bin/kvserver" --home "$work/home" >"$work/kvserver.log" 2>&1 &
server=$!
pids+=("$server")
for _ in $(seq 100); do [ -S "$work/home/cfg/kvserver.sock" ] && break; sleep 0.1; done
[ -S "$work/home/cfg/kvserver.sock" ] || { echo "$0: kvserver did not start" >&2; cat "$work/kvserver.log" >&2; exit 1; }
sleep 1

mb() { awk -v kb="$(rss_kb "$server")" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
echo "kvserver (window offscreen), $hosts workstations cycling for ${seconds}s per round"
echo "before load:           $(mb)"
for round in 1 2 3; do
  summary=$("$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --udp-port "$udp" \
    --hosts "$hosts" --mode cycle --pool P01 --codes QD --duration "$seconds" --json)
  rate=$(printf '%.0f' "$(field "$summary" rate)")
  echo "round $round: $rate cycles/s, end of load $(mb)"
  sleep 5
  echo "round $round: after 5 s quiet   $(mb)"
done
