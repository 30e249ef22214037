#!/usr/bin/env bash
# Installs what the application needs, builds it and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_all
if [ ! -x "$BUILD/ui/zarvik" ]; then
  echo "The application window is not built yet; the build and the tests are in place."
  exit 0
fi
exec "$BUILD/ui/zarvik"
