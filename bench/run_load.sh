#!/usr/bin/env bash
# Load scenarios for kvserverd, each under the same kvclient load, over loopback only:
#   (1) TCP "V" over 64 connections from 64 hosts: kvserverd / kvbaseline
#   (2) UDP discovery against a 10-pool file: kvserverd / kvbaseline (the same reply bytes)
#   (3) workstation cycles per second with 10 and with 5,000 other workstations connected
#   (4) 10,000 idle connections held: how many are accepted, server memory per connection, and
#       how long one probe tick takes over all of them (first to last probe seen by the clients)
#   (5) start-up to serving with 100 pools
#   (6) workstation cycles per second with the usage history on and off
# Servers are started afresh for every run; (1) and (2) alternate kvserverd and the baseline over
# several pairs and report medians. Both servers answer (1) and (2) with the same bytes (the
# baseline sends a reply captured from kvserverd), so the clients do the same work for either.
# Figures are printed, never judged: a benchmark asserts no time.
#
#   bench/run_load.sh [--quick] [--bin DIR] [--pairs N] [--seconds S]
#   --quick   small counts and short runs, under a minute (the CI smoke run)
#   --bin     where kvserverd, kvserverctl, kvclient and kvbaseline are (default build/bin)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
quick=0
pairs=3
seconds=5
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --bin) bin=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    *) echo "usage: $0 [--quick] [--bin DIR] [--pairs N] [--seconds S]" >&2; exit 1 ;;
  esac
  shift
done
if [ "$quick" = 1 ]; then
  pairs=1; seconds=2; others=500; idle=1000
else
  others=5000; idle=10000
fi
for program in kvserverd kvserverctl kvclient kvbaseline; do
  [ -x "$bin/$program" ] || { echo "$0: $bin/$program is missing (build it first)" >&2; exit 1; }
done

# Every held connection is a descriptor on both sides.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt $((idle + 100)) ]; then
  idle=$(( $(ulimit -n) - 100 ))
  echo "note: open-file limit $(ulimit -n); holding $idle connections instead" >&2
fi

work=$(mktemp -d /tmp/kvbench-XXXXXX)
pids=()
# shellcheck source=bench/bench_lib.sh
source "$root/bench/bench_lib.sh"  # cleanup, free_port, wait_for_line, field, rss_kb
trap cleanup EXIT

# --- helpers ---------------------------------------------------------------------------------

# pools_file COUNT FILE: COUNT pools; even ones of the fixed kinds, odd ones from a description.
pools_file() {
  local count=$1 file=$2 i id
  {
    echo '{ "pools": ['
    for ((i = 1; i <= count; i++)); do
      id=$(printf 'P%03d' "$i")
      [ "$i" -gt 1 ] && echo ','
      if ((i % 2 == 1)); then
        printf '{ "id": "%s", "serial": "SN-%s", "fixed": [ { "kind": "QD", "nodes": 20 }, { "kind": "QS", "nodes": 5 } ] }' "$id" "$id"
      else
        printf '{ "id": "%s", "serial": "SN-%s", "description": "*{QD|清单计价|标准版\\u0001SA|造价审计|专业版}#{SH|审核}${QA|2003-2008国标清单}%%{QA|TJ|土建\\u0001QA|ZS|装饰}", "products": [ { "code": "QD", "nodes": 30, "info": "{QD\\u0001%s\\u0001SN-%s\\u0001标准版\\u00010\\u0001SH\\u0001QATJZS}" } ] }' "$id" "$id" "$id" "$id"
      fi
    done
    echo '] }'
  } >"$file"
}

# new_home DIR: a program folder with fresh ports and no periodic scan; the usage history on
# unless history_enabled=0.
new_home() {
  local home=$1
  mkdir -p "$home/cfg"
  udp=$(free_port); tcp=$(free_port)
  printf '[ServerParameter]\nUdpPort=%s\nTCPPort=%s\nRefreshTime=0\n[ServerIP]\nAddress=127.0.0.1\n[History]\nEnabled=%s\n' \
    "$udp" "$tcp" "${history_enabled:-1}" >"$home/cfg/cfg.ini"
}

# start_kvserverd POOLFILE: sets home, udp, tcp, server_pid.
start_kvserverd() {
  home=$(mktemp -d "$work/home-XXXXXX")
  new_home "$home"
  "$bin/kvserverd" --home "$home" --pools "$1" >"$home/out" 2>"$home/err" &
  server_pid=$!; pids+=("$server_pid")
  wait_for_line "$home/out" "serving on"
}

# start_baseline REPLYFILE: answers discovery with the bytes of REPLYFILE; sets udp, tcp,
# server_pid.
start_baseline() {
  home=$(mktemp -d "$work/base-XXXXXX")
  udp=$(free_port); tcp=$(free_port)
  "$bin/kvbaseline" --tcp-port "$tcp" --udp-port "$udp" --udp-reply-file "$1" >"$home/out" 2>&1 &
  server_pid=$!; pids+=("$server_pid")
  wait_for_line "$home/out" "serving on"
}

# capture udp|tcp PORT FILE: the bytes the server answers to the first workstation of the load
# (127.0.0.2): its "QXKVSERVER" datagram for QD (udp), or "V" (tcp).
capture() {
  python3 - "$@" <<'EOF'
import socket, sys
kind, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if kind == "udp":
    link = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    link.bind(("127.0.0.2", 0))
    link.settimeout(2)
    link.sendto(b"QXKVSERVER\x01LOAD-127-0-0-2\x0102-00-7F-00-00-02\x01QD\x02", ("127.0.0.1", port))
else:
    link = socket.create_connection(("127.0.0.1", port), 2, ("127.0.0.2", 0))
    link.sendall(b"V")
with open(out, "wb") as file:
    file.write(link.recv(65536))
EOF
}

stop_server() { kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
round() { awk -v a="$1" 'BEGIN { printf "%.0f", a }'; }

load() { "$bin/kvclient" load --server 127.0.0.1 --json "$@"; }

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "mode: $([ "$quick" = 1 ] && echo quick || echo full), $pairs pair(s), ${seconds} s per run"

pools10=$work/pools10.json; pools_file 10 "$pools10"
pools1=$work/pools1.json; pools_file 1 "$pools1"
pools100=$work/pools100.json; pools_file 100 "$pools100"

# --- (1) TCP V and (2) UDP discovery, kvserverd against the baseline --------------------------

# kvserverd's replies are captured once; the baseline then sends that offer reply, and both
# servers' replies are compared byte for byte.
offer=$work/offer-kvserverd
start_kvserverd "$pools10"
capture udp "$udp" "$offer"
capture tcp "$tcp" "$work/v-kvserverd"
stop_server
start_baseline "$offer"
capture udp "$udp" "$work/offer-baseline"
capture tcp "$tcp" "$work/v-baseline"
stop_server
for reply in offer v; do
  cmp -s "$work/$reply-kvserverd" "$work/$reply-baseline" ||
    { echo "$0: the baseline's $reply reply differs from kvserverd's" >&2; exit 1; }
done
reply_bytes=$(stat -c %s "$offer")

declare -A rates
for ((pair = 1; pair <= pairs; pair++)); do
  for server in baseline kvserverd; do
    if [ "$server" = baseline ]; then start_baseline "$offer"; else start_kvserverd "$pools10"; fi
    out=$(load --tcp-port "$tcp" --mode v --hosts 64 --duration "$seconds")
    rates[v-$server]+="$(field "$out" rate) "
    out=$(load --udp-port "$udp" --mode discover --hosts 64 --codes QD --duration "$seconds")
    rates[discover-$server]+="$(field "$out" rate) "
    [ "$(field "$out" protocolErrors)" = 0 ] || echo "note: discover on $server: $out" >&2
    stop_server
  done
done
for scenario in v discover; do
  k=$(tr ' ' '\n' <<<"${rates[$scenario-kvserverd]}" | grep . | median)
  b=$(tr ' ' '\n' <<<"${rates[$scenario-baseline]}" | grep . | median)
  label=$([ "$scenario" = v ] && echo '(1) TCP V, 64 connections from 64 hosts' ||
          echo "(2) UDP discovery, 10 pools, the same ${reply_bytes}-byte reply")
  echo "$label: kvserverd $(round "$k")/s, baseline $(round "$b")/s, ratio $(ratio "$k" "$b")"
done

# --- (3) cycles per second with few and with many other workstations connected --------------

# hold_in_background HOSTS: connected workstations from 127.1.0.1 on; sets hold_pid, hold_out.
hold_in_background() {
  hold_out=$(mktemp "$work/hold-XXXXXX")
  "$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --mode hold --hosts "$1" \
    --first-host 127.1.0.1 --pool P001 --codes QD --json >"$hold_out" 2>"$hold_out.err" &
  hold_pid=$!; pids+=("$hold_pid")
  wait_for_line "$hold_out.err" "holding" 120
}
stop_hold() { kill -TERM "$hold_pid" 2>/dev/null || true; wait "$hold_pid" 2>/dev/null || true; }

declare -A cycles
for ((pair = 1; pair <= pairs; pair++)); do
  for held in 10 "$others"; do
    start_kvserverd "$pools1"
    hold_in_background "$held"
    out=$(load --tcp-port "$tcp" --mode cycle --hosts 64 --pool P001 --codes QD --duration "$seconds")
    cycles[$held]+="$(field "$out" rate) "
    errors=$(( $(field "$out" errors) + $(field "$out" protocolErrors) + $(field "$out" timeouts) ))
    [ "$errors" = 0 ] || echo "note: cycle with $held held: $out" >&2
    stop_hold
    stop_server
  done
done
few=$(tr ' ' '\n' <<<"${cycles[10]}" | grep . | median)
many=$(tr ' ' '\n' <<<"${cycles[$others]}" | grep . | median)
echo "(3) cycles by 64 workstations: $(round "$few")/s with 10 others connected," \
  "$(round "$many")/s with $others, ratio $(ratio "$many" "$few")"

# --- (6) the usage history's cost: cycles with it on and off, alternating -------------------

declare -A history_cycles
for ((pair = 1; pair <= pairs; pair++)); do
  for history_enabled in 1 0; do
    start_kvserverd "$pools1"
    out=$(load --tcp-port "$tcp" --mode cycle --hosts 64 --pool P001 --codes QD --duration "$seconds")
    history_cycles[$history_enabled]+="$(field "$out" rate) "
    stop_server
  done
done
history_enabled=1
on=$(tr ' ' '\n' <<<"${history_cycles[1]}" | grep . | median)
off=$(tr ' ' '\n' <<<"${history_cycles[0]}" | grep . | median)
echo "(6) cycles by 64 workstations: $(round "$on")/s with the history on, $(round "$off")/s off," \
  "ratio $(ratio "$on" "$off")"

# --- (4) idle connections held, memory, one probe tick -----------------------------------------

start_kvserverd "$pools1"
before=$(rss_kb "$server_pid")
hold_out=$(mktemp "$work/idle-XXXXXX")
# The run ends once every held workstation has answered one probe; the scan's second tick
# comes 10 s after its first, so a run still going after 9 s is ended there.
"$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --mode hold --hosts "$idle" \
  --first-host 127.1.0.1 --pool P001 --codes QD --count "$idle" --json \
  >"$hold_out" 2>"$hold_out.err" &
hold_pid=$!; pids+=("$hold_pid")
wait_for_line "$hold_out.err" "holding" 300
after=$(rss_kb "$server_pid")
"$bin/kvserverctl" --home "$home" refresh
for ((i = 0; i < 900; i++)); do kill -0 "$hold_pid" 2>/dev/null || break; sleep 0.01; done
stop_hold
out=$(cat "$hold_out")
held=$(field "$out" held)
per=$(awk -v a="$after" -v b="$before" -v n="$held" 'BEGIN { if (n > 0) printf "%.1f", (a - b) / n; else print "n/a" }')
echo "(4) $idle idle connections: $held accepted and held; server RSS ${before} kB -> ${after} kB," \
  "$per kB per connection; one probe tick reached $(field "$out" probedHosts) of them in" \
  "$(awk -v a="$(field "$out" probeSpreadMs)" 'BEGIN { printf "%.0f", a }') ms (first to last probe received)"
stop_server

# --- (5) start-up to serving with 100 pools ---------------------------------------------------

times=""
for ((run = 1; run <= (quick ? 3 : 7); run++)); do
  home=$(mktemp -d "$work/start-XXXXXX")
  new_home "$home"
  start=$EPOCHREALTIME
  exec {out}< <(exec "$bin/kvserverd" --home "$home" --pools "$pools100" 2>"$home/err")
  server_pid=$!; pids+=("$server_pid")
  while read -r -u "$out" line; do [[ $line == *"serving on"* ]] && break; done
  times+="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }') "
  stop_server
  exec {out}<&-
done
echo "(5) start-up to serving with 100 pools: median $(tr ' ' '\n' <<<"$times" | grep . | median) ms" \
  "(runs: $times)"
