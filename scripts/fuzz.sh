#!/usr/bin/env bash
# libFuzzer runs of the parsers that read bytes from outside (targets in tests/fuzz/).
#
#   scripts/fuzz.sh ci                    build, then run each target for 30 s over its committed
#                                         corpus; fails on any finding
#   scripts/fuzz.sh long [SEC] [TARGET…]  run each target (default: all) for SEC seconds
#                                         (default 600), as many at once as half the cores allow
#   scripts/fuzz.sh build                 only build
#
# Needs clang and its sanitizer runtimes (scripts/packages/fuzz.txt); installs nothing itself.
# Everything goes to build-fuzz/: the build, the corpus each run grows (corpus/<target>/),
# the logs (logs/<target>.log) and inputs that broke a target (findings/<target>/). A finding
# worth keeping belongs in tests/fuzz/corpus/<target>/ with the fix, so that the regular test
# build runs it too.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build-fuzz"
ALL=(oui netbios banner web uri publicip classify text csv netlink)

build() {
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ROOT" -B "$BUILD" -DZARVIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target "${ALL[@]/#/fuzz_}"
}

# run TARGET SECONDS: one libFuzzer run; new inputs go to build-fuzz/corpus/TARGET, the
# committed seeds are read as well.
run() {
  local t=$1 sec=$2 maxlen=4096
  [ "$t" = web ] && maxlen=8192
  mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t" "$BUILD/logs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$sec" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t/" \
    "$BUILD/corpus/$t" "$ROOT/tests/fuzz/corpus/$t" >"$BUILD/logs/$t.log" 2>&1
}

# One line per target from its log: executions, coverage and features, and the outcome.
summary() {
  local t log runs cov status
  printf '%-9s %12s %8s %8s  %s\n' target executions cov ft result
  for t in "$@"; do
    log="$BUILD/logs/$t.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    cov=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1)
    status=ok
    if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error|invariant broken' "$log"; then
      status="FINDING: $(grep -oE 'invariant broken: .*|ERROR: [A-Za-z]+: [a-z-]+.*|runtime error: .*' "$log" | head -1)"
    fi
    printf '%-9s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "$(awk '{print $2}' <<<"$cov")" \
      "$(awk '{print $4}' <<<"$cov")" "$status"
  done
}

# run_all SECONDS JOBS TARGET...: the targets, JOBS at a time; false when any found something.
run_all() {
  local sec=$1 jobs=$2 failed=0 t
  shift 2
  for t in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run "$t" "$sec" &
  done
  wait || true
  summary "$@"
  for t in "$@"; do
    if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error|invariant broken' \
      "$BUILD/logs/$t.log"; then
      echo "fuzz_$t found a fault: see $BUILD/logs/$t.log and $BUILD/findings/$t/" >&2
      failed=1
    fi
  done
  return $failed
}

cores=$(nproc)
case "${1:-}" in
  build)
    build
    ;;
  ci)
    build
    run_all 30 "$((cores < 4 ? cores : 4))" "${ALL[@]}"
    ;;
  long)
    shift
    sec=600
    if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
      sec=$1
      shift
    fi
    targets=("$@")
    [ ${#targets[@]} -eq 0 ] && targets=("${ALL[@]}")
    build
    half=$((cores / 2))
    run_all "$sec" "$((half < 1 ? 1 : half))" "${targets[@]}"
    ;;
  *)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
