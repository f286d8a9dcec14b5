#!/usr/bin/env bash
# Soak run of kvserverd over loopback: workstations cycling (ConnectS, connect, release, exit on
# a new connection each time), a group of held workstations that answer probes, and a refresh
# scan begun every --scan-every seconds (between bursts of cycling), for --seconds (default 600). The server's VmRSS and
# open descriptors are sampled every 10 s; the verdict asks that both stay flat (the last sample
# within 10% of the first one after warm-up) and that kvclient saw no protocol errors.
#
#   bench/soak.sh [--bin DIR] [--seconds N] [--hold N] [--cyclers N] [--scan-every S]
#   --bin   where kvserverd, kvserverctl and kvclient are (default build/bin)
# Exit status: 0 flat and clean, 1 usage or set-up error, 3 the verdict failed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
seconds=600
hold=200
cyclers=16
scan_every=30
usage="usage: $0 [--bin DIR] [--seconds N] [--hold N] [--cyclers N] [--scan-every S]"
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --hold) hold=$2; shift ;;
    --cyclers) cyclers=$2; shift ;;
    --scan-every) scan_every=$2; shift ;;
    *) echo "$usage" >&2; exit 1 ;;
  esac
  shift
done
[[ $seconds =~ ^[0-9]+$ && $seconds -ge 30 ]] || { echo "$0: --seconds must be 30 or more" >&2; exit 1; }
[[ $scan_every =~ ^[0-9]+$ && $scan_every -ge 10 ]] || { echo "$0: --scan-every must be 10 or more" >&2; exit 1; }
for program in kvserverd kvserverctl kvclient; do
  [ -x "$bin/$program" ] || { echo "$0: $bin/$program is missing (build it first)" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"

source "$root/bench/bench_lib.sh"
work=$(mktemp -d /tmp/kvsoak-XXXXXX)
pids=()
trap cleanup EXIT

fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

# P001 serves the cycling workstations, P002 the held ones.
home=$work/home
mkdir -p "$home/cfg"
udp=$(free_port); tcp=$(free_port)
while [ "$tcp" = "$udp" ]; do tcp=$(free_port); done
printf '[ServerParameter]\nUdpPort=%s\nTCPPort=%s\nRefreshTime=0\n[ServerIP]\nAddress=127.0.0.1\n' \
  "$udp" "$tcp" >"$home/cfg/cfg.ini"
cat >"$home/cfg/pools.json" <<EOF
{ "pools": [
  { "id": "P001", "serial": "SN-P001", "fixed": [ { "kind": "QD", "nodes": $((cyclers * 2)) } ] },
  { "id": "P002", "serial": "SN-P002", "fixed": [ { "kind": "QD", "nodes": $((hold + 10)) } ] }
] }
EOF

# One scan tick a second, so that a scan (11 ticks) ends well before the next one begins.
"$bin/kvserverd" --home "$home" --scan-tick-ms 1000 >"$work/server.out" 2>"$work/server.err" &
server=$!; pids+=("$server")
wait_for_line "$work/server.out" "serving on"

"$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --mode hold --hosts "$hold" \
  --first-host 127.2.0.1 --pool P002 --codes QD --json >"$work/hold.out" 2>"$work/hold.err" &
holder=$!; pids+=("$holder")
wait_for_line "$work/hold.err" "holding" 120

# A discovery or exit datagram restarts the scan timer's countdown, so steady cycling would keep
# a scan from ever beginning: the cyclers pause for 5 s after each burst while a scan runs.
cycle_loop() {
  local until=$((SECONDS + seconds)) burst n=0
  while [ "$SECONDS" -lt "$until" ]; do
    burst=$((scan_every - 5 < until - SECONDS ? scan_every - 5 : until - SECONDS))
    [ "$burst" -gt 0 ] || break
    n=$((n + 1))
    "$bin/kvclient" load --server 127.0.0.1 --tcp-port "$tcp" --mode cycle --hosts "$cyclers" \
      --first-host 127.3.0.1 --pool P001 --codes QD --duration "$burst" --json \
      >"$work/cycle-$n.out" 2>"$work/cycle-$n.err" || true
    "$bin/kvserverctl" --home "$home" refresh >/dev/null || echo "refresh failed" >"$work/refresh-failed"
    echo >>"$work/scans"
    sleep 5
  done
}
touch "$work/scans"
cycle_loop &
cycler=$!; pids+=("$cycler")

echo "kvserverd pid $server, TCP $tcp, UDP $udp; $hold held, $cyclers cycling, ${seconds} s"
printf '%6s %10s %6s %8s\n' "t(s)" "VmRSS(kB)" "fds" "scans"
start=$SECONDS
samples_rss=()
samples_fd=()
failed=0
while :; do
  t=$((SECONDS - start))
  if ! kill -0 "$server" 2>/dev/null; then
    echo "kvserverd ended during the run" >&2; cat "$work/server.err" >&2; failed=1; break
  fi
  if [ $((t % 10)) -eq 0 ] && [ "${#samples_rss[@]}" -le $((t / 10)) ]; then
    samples_rss+=("$(rss_kb "$server")")
    samples_fd+=("$(fd_count "$server")")
    printf '%6d %10s %6s %8d\n' "$t" "${samples_rss[-1]}" "${samples_fd[-1]}" "$(wc -l <"$work/scans")"
  fi
  [ "$t" -ge "$seconds" ] && break
  sleep 0.5
done

wait "$cycler" || true
kill -TERM "$holder" 2>/dev/null || true
wait "$holder" || true
[ ! -e "$work/refresh-failed" ] || { echo "a refresh failed" >&2; failed=1; }
sum() { local total=0 file; for file in "$work"/cycle-*.out; do total=$((total + $(field "$(tr -d '\n' <"$file")" "$1"))); done; echo "$total"; }
cycle_errors=$(sum protocolErrors)
echo "cycle: $(sum operations) cycles in $(ls "$work"/cycle-*.out | wc -l) bursts, errors" \
  "$(sum errors), protocol errors $cycle_errors, timeouts $(sum timeouts)"
held=$(tr -d '\n' <"$work/hold.out")
echo "hold:  $(field "$held" held) held, $(field "$held" probes) probes answered, errors" \
  "$(field "$held" errors), protocol errors $(field "$held" protocolErrors)"
[ "$cycle_errors" = 0 ] && [ "$(field "$held" protocolErrors)" = 0 ] || failed=1
[ "$(field "$held" held)" = "$hold" ] || { echo "not every workstation was held" >&2; failed=1; }

# Warm-up: the first 60 s or a tenth of the run, whichever is shorter.
warm=$(( seconds / 10 < 60 ? seconds / 10 : 60 ))
base=$(( (warm + 9) / 10 ))
last=$(( ${#samples_rss[@]} - 1 ))
flat() { awk -v a="$1" -v b="$2" -v slack="$3" 'BEGIN { exit !(a <= b * 1.10 + slack && a >= b * 0.90 - slack) }'; }
rss_verdict=flat; fd_verdict=flat
flat "${samples_rss[$last]}" "${samples_rss[$base]}" 0 || { rss_verdict=grew; failed=1; }
# A cycling workstation holds one connection while it cycles and none while a scan runs.
flat "${samples_fd[$last]}" "${samples_fd[$base]}" "$cyclers" || { fd_verdict=grew; failed=1; }
echo "VmRSS ${samples_rss[$base]} kB at $((base * 10)) s -> ${samples_rss[$last]} kB at $((last * 10)) s: $rss_verdict"
echo "fds   ${samples_fd[$base]} at $((base * 10)) s -> ${samples_fd[$last]} at $((last * 10)) s: $fd_verdict"
if [ "$failed" = 0 ]; then echo "verdict: PASS"; else echo "verdict: FAIL"; exit 3; fi
