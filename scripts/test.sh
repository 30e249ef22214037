#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_all
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
