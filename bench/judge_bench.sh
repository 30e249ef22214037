#!/usr/bin/env bash
# The web probe's judgement, an older build against this one, by turns:
#
#   bench/judge_bench.sh <older commit> [rounds] [judge_bench options]
#
# Builds judge_bench in build/ and, from <older commit>, in a worktree of a temporary folder
# (this benchmark's source and CMake file copied in), both in release. Then, `rounds` times
# (default 5):
#   - fetches with the judgement and without it (--judge kernel, --judge none), each build in
#     turn, and the two by turns within one run (--judge both: the difference within a pair);
#   - the route of the LAN host's address by itself (--measure route), each build in turn;
#   - one judgement of a connection by itself (--measure peer) at 3, 10, 100 and 1,000
#     interfaces (or those in JUDGE_BENCH_INTERFACES), the two builds at each count in turn;
#     then likewise with a change of link announced before each judgement (peer-announced).
# All of it with the C library's allocator as a process starts and with the freed memory kept
# (--allocator default, kept; or those in JUDGE_BENCH_ALLOCATORS). In odd rounds the older
# build runs first, the judged fetches first and the allocators in that order, in even rounds
# this build, the unjudged fetches and the allocators the other way round. The options go to
# every run (--interfaces of the peer runs is the count's). Every run's line is printed as it
# ends, and a summary at the end: per measure and build, the median of the runs' medians, their
# range and the mean of the runs' means. Needs root; every run stays in network namespaces of
# its own.
set -Eeuo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${1:?usage: judge_bench.sh <older commit> [rounds] [options]}
rounds=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))
counts=${JUDGE_BENCH_INTERFACES:-3 10 100 1000}
allocators=${JUDGE_BENCH_ALLOCATORS:-default kept}
tmp=$(mktemp -d /tmp/zarvik-judge-bench.XXXXXX)
cleanup() {
  git -C "$ROOT" worktree remove --force "$tmp/src" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
git -C "$ROOT" worktree add --detach "$tmp/src" "$old" >/dev/null
cp "$ROOT/bench/judge_bench.cpp" "$ROOT/bench/CMakeLists.txt" "$tmp/src/bench/"
for src in "$ROOT" "$tmp/src"; do
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$src/build" -j "$(nproc)" --target judge_bench >/dev/null
done
dirty=
git -C "$ROOT" diff --quiet HEAD -- || dirty=" with changes not committed"
echo "older: $(git -C "$ROOT" log -1 --format='%h %s' "$old" | cut -c1-80)"
echo "this:  $(git -C "$ROOT" log -1 --format='%h %s' HEAD | cut -c1-80)$dirty"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

declare -A bin=([older]="$tmp/src/build/bench/judge_bench" [this]="$ROOT/build/bench/judge_bench")
log="$tmp/runs"
: >"$log"
one() {  # build, then judge_bench's options
  local b=$1 line
  shift
  line=$("${bin[$b]}" "$@") || echo "  ($b: judge_bench failed)" >&2
  [ -n "$line" ] || return 0
  printf '  %-6s %s\n' "$b:" "$line"
  printf '%s|%s\n' "$b" "$line" >>"$log"
}
for r in $(seq "$rounds"); do
  if (( r % 2 )); then builds=(older this); judges=(kernel none); allocs=($allocators)
  else builds=(this older); judges=(none kernel); allocs=($(printf '%s\n' $allocators | tac)); fi
  echo "round $r ($(cut -d' ' -f1 /proc/loadavg) load)"
  for a in "${allocs[@]}"; do
    for b in "${builds[@]}"; do
      for j in "${judges[@]}" both; do one "$b" "$@" --allocator "$a" --judge "$j"; done
    done
    for b in "${builds[@]}"; do one "$b" "$@" --allocator "$a" --measure route; done
    for m in peer peer-announced; do
      for n in $counts; do
        for b in "${builds[@]}"; do
          one "$b" "$@" --allocator "$a" --measure "$m" --interfaces "$n"
        done
      done
    done
  done
done

# Per measure (the line up to its colon, the kind of interfaces left out) and build: the
# median of the runs' medians, their range, and the mean of the runs' means.
echo "summary, $rounds rounds: median of the runs' medians, their range, mean of their means"
echo "(judge both: the judged fetch minus the unjudged one of a pair)"
awk -F'|' '
  {
    what = $2; sub(/:.*/, "", what); sub(/ \([a-z]+\)/, "", what)
    if (!match($2, /median -?[0-9.]+/)) next
    med = substr($2, RSTART + 7, RLENGTH - 7) + 0
    match($2, /mean -?[0-9.]+/); mean = substr($2, RSTART + 5, RLENGTH - 5) + 0
    if (!(what in seen)) { seen[what] = 1; order[++whats] = what }
    key = what SUBSEP $1
    n[key]++; meds[key, n[key]] = med; means[key] += mean
  }
  END {
    for (w = 1; w <= whats; w++) {
      print "  " order[w]
      split("older this", builds, " ")
      for (b = 1; b <= 2; b++) {
        key = order[w] SUBSEP builds[b]; c = n[key]
        if (!c) continue
        for (i = 1; i <= c; i++) v[i] = meds[key, i]
        for (i = 2; i <= c; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) {
          t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
        }
        m = c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
        printf "    %-6s median %8.1f us, range %.1f-%.1f us, mean %8.1f us (%d runs)\n",
               builds[b] ":", m, v[1], v[c], means[key] / c, c
      }
    }
  }' "$log"
