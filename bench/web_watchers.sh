#!/usr/bin/env bash
# Whether browsers watching the administration page slow the wire: the TCP "V" rate of
# `kvclient load` against kvserverd alone, and with WATCHERS logged-in pollers of /api/status
# (curl, one request a second each over a kept-alive connection, as the page polls),
# alternating over several pairs on the same server. Prints the median rates and their ratio.
# Loopback only; figures are printed, never judged.
#
#   bench/web_watchers.sh [--bin DIR] [--pairs N] [--seconds S] [--watchers N] [--hosts N]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
pairs=3
seconds=5
watchers=10
hosts=64
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --watchers) watchers=$2; shift ;;
    --hosts) hosts=$2; shift ;;
    *) echo "usage: $0 [--bin DIR] [--pairs N] [--seconds S] [--watchers N] [--hosts N]" >&2; exit 1 ;;
  esac
  shift
done
for program in kvserverd kvserverctl kvclient; do
  [ -x "$bin/$program" ] || { echo "$0: $bin/$program is missing (build it first)" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "$0: curl is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/kvwatch-XXXXXX)
pids=()
# shellcheck source=bench/bench_lib.sh
source "$root/bench/bench_lib.sh"  # cleanup, free_port, wait_for_line, field, median_of, ...
watcher_pids=()
trap 'stop_watchers; cleanup' EXIT

# --- the server, with its web page -------------------------------------------------------------

home=$work/home
mkdir -p "$home/cfg"
udp=$(free_port); tcp=$(free_port); web=$(free_port)
printf '[ServerParameter]\nUdpPort=%s\nTCPPort=%s\nRefreshTime=0\n[ServerIP]\nAddress=127.0.0.1\n[WebAdmin]\nPort=%s\n' \
  "$udp" "$tcp" "$web" >"$home/cfg/cfg.ini"
cat >"$home/cfg/pools.json" <<'EOF'
{ "pools": [ { "id": "P001", "serial": "SN-P001",
               "fixed": [ { "kind": "QD", "nodes": 20 }, { "kind": "QS", "nodes": 5 } ] } ] }
EOF
password=watchers-bench
echo "$password" | "$bin/kvserverctl" --home "$home" web-password >/dev/null
"$bin/kvserverd" --home "$home" >"$home/out" 2>"$home/err" &
pids+=("$!")
wait_for_line "$home/out" "serving on"
url=http://127.0.0.1:$web
for _ in $(seq 100); do
  curl -s -o /dev/null "$url/login" && break
  sleep 0.1
done

# --- the watchers: each logs in once and polls the status every second, counting answers -----

start_watchers() {
  local i jar
  for ((i = 1; i <= watchers; i++)); do
    jar=$work/cookies-$i
    # Password checks are rate-limited across all addresses (about two a second): a login
    # answered 429 is tried again after the wait the answer names.
    local tries code
    for ((tries = 0; tries < 20; tries++)); do
      code=$(curl -s -o /dev/null -w '%{http_code}' -c "$jar" -H "Origin: $url" \
        --data-urlencode "password=$password" "$url/login")
      [ "$code" != 429 ] && break
      sleep 1
    done
    grep -q kvweb_session "$jar" 2>/dev/null || { echo "$0: watcher $i could not log in" >&2; exit 1; }
    # One curl per watcher, one request a second over a kept-alive connection, as a browser
    # polls (a curl started per request would measure the cost of starting processes).
    # (the codes go to unbuffered standard error: the watcher ends by a signal)
    curl -s -b "$jar" --rate 1/s -o /dev/null -w '%{stderr}%{http_code}\n' \
      "$url/api/status?poll=[1-100000]" 2>>"$work/answers-$i" &
    watcher_pids+=("$!")
  done
}
stop_watchers() {
  local pid
  for pid in "${watcher_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${watcher_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  watcher_pids=()
}

load() {
  "$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --mode v --hosts "$hosts" \
    --duration "$seconds" --json
}

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "TCP V over $hosts connections, ${seconds} s per run, $pairs pair(s); $watchers watchers polling /api/status once a second"

alone=""
watched=""
for ((pair = 1; pair <= pairs; pair++)); do
  out=$(load)
  alone+="$(field "$out" rate) "
  start_watchers
  sleep 1  # every watcher has polled once
  out=$(load)
  watched+="$(field "$out" rate) "
  stop_watchers
done

polls=$(cat "$work"/answers-* 2>/dev/null | wc -l)
good=$(cat "$work"/answers-* 2>/dev/null | grep -c '^200$' || true)
a=$(median_of "$alone")
w=$(median_of "$watched")
echo "status polls answered: $good of $polls with 200"
echo "V alone: $(round "$a")/s; with $watchers watchers: $(round "$w")/s; ratio $(ratio "$w" "$a")"
echo "runs alone: $alone"
echo "runs watched: $watched"
