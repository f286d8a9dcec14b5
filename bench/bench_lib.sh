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
