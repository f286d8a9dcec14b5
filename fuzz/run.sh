#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs them one after another.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 600); TARGET names without the _fuzz suffix (default: all).
# Each target starts from its seeds in fuzz/corpus/<target> and keeps what it finds in
# build-fuzz/corpus/<target>; a crash leaves its input in build-fuzz/crashes/<target>/. At the
# end one line per target gives the executions, the coverage (cov: edges, ft: features), the
# corpus size and the outcome. Runs at low priority (nice 10), one target at a time.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${KV_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${1:-600}"
shift || true

all_targets=(fields ini_file module_catalogue pool_file control_protocol message_parser udp_datagrams tcp_commands)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

# Texts go up to 4 KiB; the sequence drivers take whole conversations.
max_len() {
  case "$1" in
    tcp_commands | udp_datagrams) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

ensure_clang() {
  local runtime="/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
  if command -v clang++ >/dev/null && compgen -G "$runtime" >/dev/null; then
    return
  fi
  echo "installing clang and libFuzzer (libclang-rt-14-dev)" >&2
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y clang libclang-rt-14-dev
}

build_targets() {
  if [[ ! -f $build/build.ninja ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKV_FUZZ=ON -DKV_BUILD_UI=OFF \
      -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
  fi
  local names=()
  for target in "${targets[@]}"; do names+=("${target}_fuzz"); done
  nice -n 10 ninja -C "$build" -j2 "${names[@]}"
}

# One target for $seconds; prints its summary line.
run_target() {
  local target="$1"
  local corpus="$build/corpus/$target" crashes="$build/crashes/$target"
  local log="$build/logs/$target.log"
  mkdir -p "$corpus" "$crashes" "$build/logs" "$build/tmp"
  local status=0
  TMPDIR="$build/tmp" nice -n 10 "$build/bin/${target}_fuzz" "$corpus" "$here/corpus/$target" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix="$crashes/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  local last runs cov ft corp outcome
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)"
  runs="$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)"
  [[ -z $runs ]] && runs="$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")"
  cov="$(grep -oE 'cov: [0-9]+' <<<"$last" | grep -oE '[0-9]+' || true)"
  ft="$(grep -oE 'ft: [0-9]+' <<<"$last" | grep -oE '[0-9]+' || true)"
  corp="$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last" | cut -d' ' -f2 || true)"
  if [[ $status -eq 0 ]]; then
    outcome="ok"
  else
    outcome="FAILED (exit $status): $(ls -t "$crashes" 2>/dev/null | head -n 1) - see $log"
  fi
  printf '%-18s runs %-10s cov %-6s ft %-7s corpus %-12s %s\n' "$target" "${runs:-?}" \
    "${cov:-?}" "${ft:-?}" "${corp:-?}" "$outcome"
}

ensure_clang
build_targets
summary=()
for target in "${targets[@]}"; do
  echo "fuzzing $target for ${seconds}s ..." >&2
  summary+=("$(run_target "$target")")
  echo "${summary[-1]}" >&2
done
rm -rf "$build/tmp"
echo
printf '%s\n' "${summary[@]}"
