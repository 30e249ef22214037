#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the release build, then
# the sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer), then the fuzz targets.
# Arguments, if any, go to ctest on the release build alone (for example -R Csv).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages test
configure "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build "$BUILD" -j "$(nproc)"
if [ $# -gt 0 ]; then
  cd "$BUILD"
  exec ctest --output-on-failure -j "$(nproc)" "$@"
fi

# run_tests <build folder> [<labels to leave out, a regex>]: unit and rendering tests in
# parallel; the live network tests (labelled "live") one at a time afterwards, since each
# builds its own lab and several carry time limits.
run_tests() {
  local dir=$1 skip=${2:-} rc=0
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" -LE "live${skip:+|$skip}") || rc=1
  (cd "$dir" && ctest --output-on-failure -L live ${skip:+-LE "$skip"}) || rc=1
  return $rc
}

status=0
stage() { echo; echo "=== $* ($(date +%T))"; }

stage "Release build: tests"
run_tests "$BUILD" || status=1

# Every test again on the sanitizer build, with every finding fatal. The ThreadSanitizer tests
# are the same binaries in both folders and ran above. Leak reports from the GL driver are
# suppressed (tests/sanitize/lsan.supp gives the reason); nothing of ours is.
stage "Sanitizer build"
ASAN_BUILD="$ROOT/build-asan"
# Warnings are errors in the release build alone: with the sanitizers' instrumentation GCC 12
# warns of uninitialised values and overflows inside the standard library that are not there.
configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZARVIK_SANITIZE=ON -DZARVIK_WERROR=OFF
cmake --build "$ASAN_BUILD" -j "$(nproc)"
stage "Sanitizer build: tests"
(
  source "$ROOT/tests/sanitize/env.sh"
  run_tests "$ASAN_BUILD" tsan
) || status=1

# The fuzz targets, each for a short bounded time (they build in a folder of their own). The
# stage always runs: a fuzz.sh that is missing or cannot be run fails it.
stage "Fuzz targets"
"$ROOT/scripts/fuzz.sh" ci || status=1
stage "Done: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
