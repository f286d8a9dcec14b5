# Helpers shared by the benchmark and soak scripts (sourced, not run). The caller sets `work`
# (its scratch folder) and `pids` (background processes to end) before `trap cleanup EXIT`.

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

port_in_use() { ss -Htuan "sport = :$1" | grep -q .; }
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))  # below the ephemeral ports of the clients
    port_in_use "$port" || { echo "$port"; return; }
  done
}

# wait_for_line FILE TEXT [SECONDS]: until FILE holds TEXT (10 s unless told).
wait_for_line() {
  local until=$((SECONDS + ${3:-10}))
  while [ "$SECONDS" -le "$until" ]; do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.01
  done
  echo "$0: no '$2' in $1" >&2
  cat "$1" >&2
  return 1
}

# field JSON NAME: a number of a one-line JSON object.
field() {
  local value
  value=$(grep -o "\"$2\":[^,}]*" <<<"$1" | head -1 | cut -d: -f2 | tr -d ' ')
  echo "${value:-0}"
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# cpu_ns PID: nanoseconds its threads have run so far (all of them, alive now).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

# median: of the numbers on standard input, one a line; median_of LIST: of a space-separated list.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median_of() { tr ' ' '\n' <<<"$1" | grep . | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
round() { awk -v a="$1" 'BEGIN { printf "%.0f", a }'; }
