#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_all
cd "$BUILD"
if [ $# -gt 0 ]; then
  exec ctest --output-on-failure -j "$(nproc)" "$@"
fi
# Unit and rendering tests in parallel; the live network tests (labelled "live") one at a
# time afterwards, since each builds its own lab and several carry time limits.
status=0
ctest --output-on-failure -j "$(nproc)" -LE live || status=1
ctest --output-on-failure -L live || status=1
exit $status
