#!/usr/bin/env bash
# Installs what the application needs, builds it and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages run
# A new build folder is configured without the tests (they need packages that only test.sh
# installs); a folder that test.sh configured keeps its tests, so nothing is rebuilt.
if [ -f "$BUILD/CMakeCache.txt" ]; then
  configure "$BUILD"
else
  configure "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
fi
cmake --build "$BUILD" -j "$(nproc)" --target zarvik
# Own ARP requests and ICMP echo need CAP_NET_RAW (as Debian gives `ping`); without it the
# program still runs, with the kernel's neighbour resolution instead.
if [ "$(id -u)" -ne 0 ]; then
  $SUDO setcap cap_net_raw+ep "$BUILD/ui/zarvik" 2>/dev/null ||
    echo "Note: could not give zarvik cap_net_raw; it runs with reduced probing (see README)."
fi
exec "$BUILD/ui/zarvik"
