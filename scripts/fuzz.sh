#!/usr/bin/env bash
# libFuzzer runs of the parsers that read bytes from outside (targets in tests/fuzz/).
#
#   scripts/fuzz.sh ci                    build, then run each target for 30 s over its committed
#                                         corpus; fails when any run fails (below)
#   scripts/fuzz.sh long [SEC] [TARGET…]  run each target (default: all) for SEC seconds
#                                         (default 600), as many at once as half the cores allow
#   scripts/fuzz.sh build                 only build
#
# A run fails when its target is not built, ends with a non-zero status (a crash or sanitizer
# report, an input over the time or memory limit, a signal), reports a sanitizer error anyway,
# prints nothing or runs no input at all; ci and long then fail, naming the target and its log.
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

# start TARGET SECONDS: starts one libFuzzer run in the background and sets `started` to its
# PID; new inputs go to build-fuzz/corpus/TARGET, the committed seeds are read as well.
start() {
  local t=$1 sec=$2 maxlen=4096
  [ "$t" = web ] && maxlen=8192
  mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t" "$BUILD/logs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$sec" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t/" \
    "$BUILD/corpus/$t" "$ROOT/tests/fuzz/corpus/$t" >"$BUILD/logs/$t.log" 2>&1 &
  started=$!
}

# The executions a log reports at the end of its run ("" when it has no final statistics).
executions() {
  awk '/^stat::number_of_executed_units:/ { n = $NF } END { print n }' "$1"
}

# The first sanitizer report or broken invariant in a log, "" when there is none.
finding() {
  grep -m1 -oE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer): .*|runtime error: .*|invariant broken: .*' \
    "$1" || true
}

# What an exit status means. libFuzzer ends a run that reached -max_total_time with 0; every
# other status is a failure: 77 a crash, sanitizer report, leak or a target that called exit(),
# 70 an input over -timeout, 71 over -rss_limit_mb, 72 interrupted, above 128 a signal.
exit_meaning() {
  case $1 in
    70) echo "an input ran over the time limit" ;;
    71) echo "out of memory" ;;
    72) echo "interrupted" ;;
    77) echo "crash, sanitizer report or exit() in the target" ;;
    127) echo "no exit status: the shell had lost the run, or the program could not run" ;;
    *) if [ "$1" -gt 128 ]; then echo "killed by signal $(($1 - 128))"; else echo "failed"; fi ;;
  esac
}

# verdict TARGET: why the target's run failed, "" when it passed. Reads the exit status from
# rc[TARGET] ("missing" when the program was not there to start).
verdict() {
  local t=$1 log="$BUILD/logs/$1.log" found runs
  if [ "${rc[$t]}" = missing ]; then
    echo "not built: $BUILD/tests/fuzz/fuzz_$t is missing or not executable"
    return
  fi
  found=$(finding "$log")
  if [ "${rc[$t]}" -ne 0 ]; then
    echo "exit status ${rc[$t]} ($(exit_meaning "${rc[$t]}"))${found:+: $found}"
  elif [ ! -s "$log" ]; then
    echo "printed nothing (no libFuzzer output at all)"
  elif [ -n "$found" ]; then
    echo "$found"
  else
    runs=$(executions "$log")
    if [ -z "$runs" ]; then
      echo "ran no input (no final statistics in its log)"
    elif [ "$runs" -eq 0 ]; then
      echo "ran no input (0 executions)"
    fi
  fi
}

# One line per target from its log and exit status: executions, coverage and features, and the
# outcome.
summary() {
  local t log runs cov why
  printf '%-9s %12s %8s %8s  %s\n' target executions cov ft result
  for t in "$@"; do
    log="$BUILD/logs/$t.log"
    runs='' cov=''
    if [ -f "$log" ]; then
      runs=$(executions "$log")
      # "|| true": a log without such lines must not end the script under pipefail.
      [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
      cov=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1 || true)
    fi
    why=$(verdict "$t")
    printf '%-9s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "$(awk '{print $2}' <<<"$cov")" \
      "$(awk '{print $4}' <<<"$cov")" "${why:-ok}"
  done
}

declare -A target_of=()  # PID of each run still going -> its target
declare -A rc=()         # target -> exit status of its run, or "missing"

# end_runs: ends the runs still going when the script ends before it has waited for them all
# (an error, a signal), so that none runs on unwatched.
end_runs() {
  local p
  for p in "${!target_of[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap end_runs EXIT

# run_all SECONDS JOBS TARGET...: the targets, JOBS at a time, each waited for by its PID;
# false when any run failed: a target not built, a non-zero exit status, a sanitizer report,
# no output or no executions.
run_all() {
  local sec=$1 jobs=$2 failed=0 t why
  shift 2
  target_of=()
  rc=()
  for t in "$@"; do
    while [ ${#target_of[@]} -ge "$jobs" ]; do reap; done
    if [ ! -x "$BUILD/tests/fuzz/fuzz_$t" ]; then
      rc[$t]=missing
      mkdir -p "$BUILD/logs"
      echo "fuzz_$t was not started: $BUILD/tests/fuzz/fuzz_$t is missing or not executable" \
        >"$BUILD/logs/$t.log"
      continue
    fi
    start "$t" "$sec"
    target_of[$started]=$t
  done
  while [ ${#target_of[@]} -gt 0 ]; do reap; done
  summary "$@"
  for t in "$@"; do
    why=$(verdict "$t")
    if [ -n "$why" ]; then
      echo "fuzz_$t failed: $why; see $BUILD/logs/$t.log and $BUILD/findings/$t/" >&2
      failed=1
    fi
  done
  return $failed
}

# reap: waits for the next run of target_of to end and keeps its exit status in rc (for more
# than one run when the shell had lost track of one, below).
#
# A run that ended before the script waited for it leaves bash's job table once the next run
# starts. `wait -n` passes such a PID over and, once no other run is left, answers "no such
# job" (status 127) without setting pid. The runs left are then waited for one by one by their
# PID: bash keeps the exit status of a background process that left the job table. Where it no
# longer knows the process, wait answers 127 as well, and the run counts as failed.
reap() {
  local pid='' status=0 p
  wait -n -p pid "${!target_of[@]}" 2>/dev/null || status=$?
  if [ -n "${pid:-}" ]; then
    rc[${target_of[$pid]}]=$status
    unset "target_of[$pid]"
    return
  fi
  for p in "${!target_of[@]}"; do
    status=0
    wait "$p" 2>/dev/null || status=$?
    rc[${target_of[$p]}]=$status
    unset "target_of[$p]"
  done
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
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
