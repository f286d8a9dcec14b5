#!/usr/bin/env bash
# Load scenarios for kvserverd, each under the same kvclient load, over loopback only:
#   (1) TCP "V" over 64 connections from 64 hosts: kvserverd / kvbaseline
#   (2) UDP discovery from 256 hosts against a 10-pool file: kvserverd / kvbaseline (the same reply
#       bytes)
#   (3) workstation cycles (ConnectS, connect, release, exit): kvbaseline, and kvserverd with 10
#       and with 5,000 other workstations connected; and kvserverd with 10 and its usage history
#       off, which does the baseline's work and no more (the baseline writes no history)
#   (4) 10,000 idle connections: server memory per connection, as bare links (accepted, nothing
#       said yet) and as held seats (registered and connected to a product); how many seats are
#       held, and how long one probe tick takes over all of them (first to last probe seen by
#       the clients)
#   (5) start-up to serving with 100 pools
#   (6) workstation cycles per second with the usage history on and off
# In (1) to (3) and (6) the servers compared run side by side, and the load visits each in turn
# for a slice of S seconds, over N rounds whose order turns; medians are reported, with the
# lowest and highest ratio of a single round. Both servers answer with the same bytes (the baseline sends
# replies captured from kvserverd), so the clients do the same work for either.
# Each scenario reports throughput and the server's CPU time per operation (all its threads,
# from the scheduler's counts). Throughput alone flatters the slower server: the load client
# shares the two CPUs and costs the same for either server, so a ratio of rates drifts towards 1;
# the ratio of CPU per operation (baseline / kvserverd, 1 = as cheap as the baseline) is the
# honest one. Figures are printed, never judged: a benchmark asserts no time.
#
#   bench/run_load.sh [--quick] [--bin DIR] [--before DIR] [--pairs N] [--seconds S]
#   --quick   small counts and short runs, under a minute (the CI smoke run)
#   --bin     where kvserverd, kvserverctl, kvclient and kvbaseline are (default build/bin)
#   --before  the kvserverd of another build (its bin folder): instead of the scenarios above,
#             (1), (2) and (3) with 10 and with 5,000 others compare that kvserverd and this one
#             side by side, each round's ratio printed
#   --pairs   rounds of slices (default 15); --seconds: one slice's length (default 2)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
quick=0
before=
pairs=15
seconds=2
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --bin) bin=$2; shift ;;
    --before) before=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    *) echo "usage: $0 [--quick] [--bin DIR] [--before DIR] [--pairs N] [--seconds S]" >&2; exit 1 ;;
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
# cleanup, free_port, wait_for_line, field, rss_kb, cpu_ns, median, median_of, ratio, round
source "$root/bench/bench_lib.sh"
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
  "${kvserverd:-$bin/kvserverd}" --home "$home" --pools "$1" >"$home/out" 2>"$home/err" &
  server_pid=$!; pids+=("$server_pid")
  wait_for_line "$home/out" "serving on"
}

# start_baseline: answers discovery and connects with the bytes kvserverd gave (offer_file and
# grant_file, captured once); sets udp, tcp, server_pid.
start_baseline() {
  home=$(mktemp -d "$work/base-XXXXXX")
  udp=$(free_port); tcp=$(free_port)
  "$bin/kvbaseline" --tcp-port "$tcp" --udp-port "$udp" --udp-reply-file "$offer_file" \
    --tcp-grant-file "$grant_file" >"$home/out" 2>&1 &
  server_pid=$!; pids+=("$server_pid")
  wait_for_line "$home/out" "serving on"
}

# capture udp|tcp|grant PORT FILE: the bytes the server answers to the first workstation of the
# load (127.0.0.2): its "QXKVSERVER" datagram for QD (udp), "V" (tcp), or, after its request,
# its connect to QD of pool P001 (grant), as kvclient's cycle sends them.
capture() {
  python3 - "$@" <<'EOF'
import socket, sys
kind, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
name, mac = b"LOAD-127-0-0-2", b"02-00-7F-00-00-02"
if kind == "udp":
    link = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    link.bind(("127.0.0.2", 0))
    link.settimeout(2)
    link.sendto(b"QXKVSERVER\x01" + name + b"\x01" + mac + b"\x01QD\x02", ("127.0.0.1", port))
else:
    link = socket.create_connection(("127.0.0.1", port), 2, ("127.0.0.2", 0))
    if kind == "grant":
        link.sendall(b"RConnectS\x01" + name + b"\x01" + mac + b"\x01QD\x02\x02")
        if link.recv(65536) != b"C1":
            sys.exit("the request was not accepted")
        link.sendall(b"0QD\x01P001\x01" + mac + b"\x01\x01")
    else:
        link.sendall(b"V")
with open(out, "wb") as file:
    file.write(link.recv(65536))
EOF
}

stop_server() { kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }

load() { "$bin/kvclient" load --server 127.0.0.1 --json "$@"; }

# measured_load ARGS...: a load against server_pid; sets out (kvclient's summary) and cpu_us
# (the server's CPU time per operation, in microseconds).
measured_load() {
  local before after
  before=$(cpu_ns "$server_pid")
  out=$(load "$@")
  after=$(cpu_ns "$server_pid")
  cpu_us=$(awk -v a="$after" -v b="$before" -v n="$(field "$out" operations)" \
    'BEGIN { if (n > 0) printf "%.2f", (a - b) / n / 1000; else print 0 }')
}

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "mode: $([ "$quick" = 1 ] && echo quick || echo full), $pairs pair(s), ${seconds} s per run"

pools10=$work/pools10.json; pools_file 10 "$pools10"
pools1=$work/pools1.json; pools_file 1 "$pools1"
pools100=$work/pools100.json; pools_file 100 "$pools100"

# --- (1) TCP V and (2) UDP discovery, kvserverd against the baseline --------------------------

# kvserverd's replies are captured once; the baseline then sends those bytes, and both servers'
# replies are compared byte for byte.
offer_file=$work/offer-kvserverd
grant_file=$work/grant-kvserverd
start_kvserverd "$pools10"
capture udp "$udp" "$offer_file"
capture tcp "$tcp" "$work/v-kvserverd"
stop_server
start_kvserverd "$pools1"
capture grant "$tcp" "$grant_file"
stop_server
start_baseline
capture udp "$udp" "$work/offer-baseline"
capture tcp "$tcp" "$work/v-baseline"
capture grant "$tcp" "$work/grant-baseline"
stop_server
for reply in offer v grant; do
  cmp -s "$work/$reply-kvserverd" "$work/$reply-baseline" ||
    { echo "$0: the baseline's $reply reply differs from kvserverd's" >&2; exit 1; }
done
reply_bytes=$(stat -c %s "$offer_file")

# The servers a scenario compares run side by side for the whole scenario, and the load visits
# them in turn, one slice each, in an order that turns every round. On a shared machine whose speed
# drifts, fresh servers measured one after the other read up to 10 % apart from one pair to the
# next; side by side, the drift falls on all of them alike.
declare -A rates cpus tcp_of udp_of pid_of hold_of

# serve NAME baseline|POOLFILE [HELD]: a server for the scenario, known as NAME, with HELD other
# workstations connected to it.
serve() {
  if [ "$2" = baseline ]; then start_baseline; else start_kvserverd "$2"; fi
  tcp_of[$1]=$tcp; udp_of[$1]=$udp; pid_of[$1]=$server_pid
  if [ -n "${3:-}" ]; then hold_in_background "$3"; hold_of[$1]=$hold_pid; fi
}

# retire NAME...: ends those servers and their held workstations.
retire() {
  local name
  for name in "$@"; do
    [ -z "${hold_of[$name]:-}" ] || { hold_pid=${hold_of[$name]}; stop_hold; unset "hold_of[$name]"; }
    server_pid=${pid_of[$name]}; stop_server
  done
}

# in_turn ROUND NAME...: the names, turned by ROUND places.
in_turn() {
  local round=$1; shift
  local names=("$@") i
  for ((i = 0; i < ${#names[@]}; i++)); do echo "${names[(round + i) % ${#names[@]}]}"; done
}

# measured_on NAME KEY ARGS...: a load slice against server NAME, kept under KEY.
measured_on() {
  local name=$1 key=$2; shift 2
  server_pid=${pid_of[$name]}
  measured_load "$@"
  rates[$key]+="$(field "$out" rate) "; cpus[$key]+="$cpu_us "
}

# paired_ratio A B: the median of the per-round ratios of the CPU lists A / B (the two slices of
# a round ran next to each other in time), then their lowest and highest.
paired_ratio() {
  local ratios
  ratios=$(paste <(tr ' ' '\n' <<<"${cpus[$1]}" | grep .) <(tr ' ' '\n' <<<"${cpus[$2]}" | grep .) |
    awk '$2 > 0 { printf "%.4f\n", $1 / $2 }')
  printf '%.2f (rounds %.2f-%.2f)' "$(median <<<"$ratios")" "$(sort -g <<<"$ratios" | head -1)" \
    "$(sort -g <<<"$ratios" | tail -1)"
}

# hold_in_background HOSTS: connected workstations from 127.1.0.1 on; sets hold_pid, hold_out.
hold_in_background() {
  hold_out=$(mktemp "$work/hold-XXXXXX")
  "$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --mode hold --hosts "$1" \
    --first-host 127.1.0.1 --pool P001 --codes QD --json >"$hold_out" 2>"$hold_out.err" &
  hold_pid=$!; pids+=("$hold_pid")
  wait_for_line "$hold_out.err" "holding" 120
}
stop_hold() { kill -TERM "$hold_pid" 2>/dev/null || true; wait "$hold_pid" 2>/dev/null || true; }

# --- --before: the kvserverd of another build against this one --------------------------------

if [ -n "$before" ]; then
  [ -x "$before/kvserverd" ] || { echo "$0: $before/kvserverd is missing" >&2; exit 1; }
  # serve_before NAME POOLFILE [HELD]: as serve, with the other build's kvserverd.
  serve_before() { kvserverd=$before/kvserverd; serve "$@"; unset kvserverd; }
  # versus LABEL BEFORE NOW: CPU per operation before / now (1 = as cheap as before, above 1
  # cheaper now) with every round's ratio, and the throughput ratio now / before.
  versus() {
    local rounds
    rounds=$(paste <(tr ' ' '\n' <<<"${cpus[$2]}" | grep .) <(tr ' ' '\n' <<<"${cpus[$3]}" | grep .) |
      awk '$2 > 0 { printf "%.2f ", $1 / $2 }')
    echo "$1: before $(round "$(median_of "${rates[$2]}")")/s at $(median_of "${cpus[$2]}") us CPU" \
      "each, now $(round "$(median_of "${rates[$3]}")")/s at $(median_of "${cpus[$3]}") us; CPU" \
      "before/now $(paired_ratio "$2" "$3"), throughput now/before" \
      "$(ratio "$(median_of "${rates[$3]}")" "$(median_of "${rates[$2]}")"); rounds: $rounds"
  }
  serve_before before "$pools10"
  serve now "$pools10"
  for ((pair = 0; pair < pairs; pair++)); do
    for server in $(in_turn "$pair" before now); do
      measured_on "$server" "v-$server" --tcp-port "${tcp_of[$server]}" --mode v --hosts 64 \
        --duration "$seconds"
    done
    for server in $(in_turn "$pair" before now); do
      measured_on "$server" "discover-$server" --udp-port "${udp_of[$server]}" --mode discover \
        --hosts 256 --codes QD --duration "$seconds"
    done
  done
  retire before now
  versus "(1) TCP V, 64 connections from 64 hosts" v-before v-now
  versus "(2) UDP discovery from 256 hosts, 10 pools" discover-before discover-now
  serve_before before-few "$pools1" 10
  serve now-few "$pools1" 10
  serve_before before-many "$pools1" "$others"
  serve now-many "$pools1" "$others"
  for ((pair = 0; pair < pairs; pair++)); do
    for server in $(in_turn "$pair" before-few now-few before-many now-many); do
      measured_on "$server" "cycle-$server" --tcp-port "${tcp_of[$server]}" --mode cycle \
        --hosts 64 --pool P001 --codes QD --duration "$seconds"
    done
  done
  retire before-few now-few before-many now-many
  versus "(3) cycles by 64 workstations, 10 others connected" cycle-before-few cycle-now-few
  versus "(3) the same, $others others connected" cycle-before-many cycle-now-many
  exit 0
fi

# --- (1) TCP V and (2) UDP discovery, kvserverd against the baseline --------------------------

serve baseline baseline
serve kvserverd "$pools10"
for ((pair = 0; pair < pairs; pair++)); do
  for server in $(in_turn "$pair" baseline kvserverd); do
    measured_on "$server" "v-$server" --tcp-port "${tcp_of[$server]}" --mode v --hosts 64 \
      --duration "$seconds"
  done
  # 256 sources: each stays within kvserverd's discovery budget per source (about 600 such
  # exchanges a second); 64 would each send more, and kvserverd's rate limiter, not its work,
  # would set the figure (the baseline has none).
  for server in $(in_turn "$pair" baseline kvserverd); do
    measured_on "$server" "discover-$server" --udp-port "${udp_of[$server]}" --mode discover \
      --hosts 256 --codes QD --duration "$seconds"
    [ "$(field "$out" protocolErrors)" = 0 ] || echo "note: discover on $server: $out" >&2
  done
done
retire baseline kvserverd
# compare LABEL SCENARIO: kvserverd against the baseline in throughput and CPU per operation.
compare() {
  local k b kc bc
  k=$(median_of "${rates[$2-kvserverd]}"); b=$(median_of "${rates[$2-baseline]}")
  kc=$(median_of "${cpus[$2-kvserverd]}"); bc=$(median_of "${cpus[$2-baseline]}")
  echo "$1: kvserverd $(round "$k")/s at $kc us CPU each, baseline $(round "$b")/s at $bc us;" \
    "CPU ratio $(paired_ratio "$2-baseline" "$2-kvserverd"), throughput ratio $(ratio "$k" "$b")"
}
compare "(1) TCP V, 64 connections from 64 hosts" v
compare "(2) UDP discovery from 256 hosts, 10 pools, the same ${reply_bytes}-byte reply" discover

# --- (3) cycles per second with few and with many other workstations connected --------------

serve baseline baseline
serve few "$pools1" 10
history_enabled=0; serve few-no-history "$pools1" 10; history_enabled=1
serve many "$pools1" "$others"
for ((pair = 0; pair < pairs; pair++)); do
  for server in $(in_turn "$pair" baseline few few-no-history many); do
    measured_on "$server" "cycle-$server" --tcp-port "${tcp_of[$server]}" --mode cycle --hosts 64 \
      --pool P001 --codes QD --duration "$seconds"
    errors=$(( $(field "$out" errors) + $(field "$out" protocolErrors) + $(field "$out" timeouts) ))
    [ "$errors" = 0 ] || echo "note: cycle on $server: $out" >&2
  done
done
retire baseline few few-no-history many
rates[cycle-kvserverd]=${rates[cycle-few]}; cpus[cycle-kvserverd]=${cpus[cycle-few]}
compare "(3) cycles by 64 workstations, kvserverd with 10 others connected" cycle
rates[cycle-kvserverd]=${rates[cycle-few-no-history]}
cpus[cycle-kvserverd]=${cpus[cycle-few-no-history]}
compare "(3) the same with the usage history off (the baseline writes none)" cycle
few=$(median_of "${rates[cycle-few]}"); many=$(median_of "${rates[cycle-many]}")
few_cpu=$(median_of "${cpus[cycle-few]}"); many_cpu=$(median_of "${cpus[cycle-many]}")
echo "(3) the same with $others others connected: $(round "$many")/s at $many_cpu us CPU each;" \
  "against 10 others: CPU ratio $(paired_ratio cycle-few cycle-many), throughput ratio" \
  "$(ratio "$many" "$few")"

# --- (6) the usage history's cost: cycles with it on and off, side by side ------------------

history_enabled=1; serve history-on "$pools1"
history_enabled=0; serve history-off "$pools1"
history_enabled=1
for ((pair = 0; pair < pairs; pair++)); do
  for server in $(in_turn "$pair" history-on history-off); do
    measured_on "$server" "$server" --tcp-port "${tcp_of[$server]}" --mode cycle --hosts 64 \
      --pool P001 --codes QD --duration "$seconds"
  done
done
retire history-on history-off
on=$(median_of "${rates[history-on]}"); off=$(median_of "${rates[history-off]}")
on_cpu=$(median_of "${cpus[history-on]}"); off_cpu=$(median_of "${cpus[history-off]}")
echo "(6) cycles by 64 workstations: $(round "$on")/s at $on_cpu us CPU each with the history" \
  "on, $(round "$off")/s at $off_cpu us off; CPU ratio $(paired_ratio history-off history-on)," \
  "throughput ratio $(ratio "$on" "$off")"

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

# Bare links: the connection's own state, without the registry's records of a workstation.
start_kvserverd "$pools1"
before=$(rss_kb "$server_pid")
bare_out=$(mktemp "$work/bare-XXXXXX")
python3 - "$tcp" "$idle" >"$bare_out" <<'EOF' &
import socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
links = []
for i in range(count):
    source = "127.3.%d.%d" % (i // 250, i % 250 + 1)
    links.append(socket.create_connection(("127.0.0.1", port), 5, (source, 0)))
print("open", flush=True)
time.sleep(120)
EOF
bare_pid=$!; pids+=("$bare_pid")
wait_for_line "$bare_out" "open" 120
for ((i = 0; i < 500; i++)); do
  [ "$(ss -Htn state established "sport = :$tcp" | wc -l)" -ge "$idle" ] && break
  sleep 0.02
done
after=$(rss_kb "$server_pid")
kill -TERM "$bare_pid" 2>/dev/null || true; wait "$bare_pid" 2>/dev/null || true
echo "(4) $idle bare connections (accepted, nothing sent): server RSS ${before} kB -> ${after} kB," \
  "$(awk -v a="$after" -v b="$before" -v n="$idle" 'BEGIN { printf "%.1f", (a - b) / n }') kB per connection"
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
