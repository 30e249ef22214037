#!/usr/bin/env bash
# The web probe's judgement, an older build against this one, by turns:
#
#   bench/judge_bench.sh <older commit> [rounds] [judge_bench options]
#
# Builds judge_bench in build/ and, from <older commit>, in a worktree of a temporary folder
# (this benchmark's source and CMake file copied in), then runs the two by turns, `rounds`
# times each (default 5), 500 fetches a run unless the options say otherwise. Needs root; every
# run stays in network namespaces of its own.
set -Eeuo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${1:?usage: judge_bench.sh <older commit> [rounds] [options]}
rounds=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))
tmp=$(mktemp -d /tmp/zarvik-judge-bench.XXXXXX)
cleanup() { git -C "$ROOT" worktree remove --force "$tmp/src" >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT
git -C "$ROOT" worktree add --detach "$tmp/src" "$old" >/dev/null
cp "$ROOT/bench/judge_bench.cpp" "$ROOT/bench/CMakeLists.txt" "$tmp/src/bench/"
for src in "$ROOT" "$tmp/src"; do
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$src/build" -j "$(nproc)" --target judge_bench >/dev/null
done
for r in $(seq "$rounds"); do
  echo "round $r"
  echo -n "  older: "; "$tmp/src/build/bench/judge_bench" "$@"
  echo -n "  this:  "; "$ROOT/build/bench/judge_bench" "$@"
done
