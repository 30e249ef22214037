# Shared by run.sh and test.sh: install the Debian packages and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The package lists, one package a line: scripts/packages/*.txt. Lists whose name starts with
# "test" or "fuzz" hold what only the tests need (test.sh installs them); all other lists hold
# what building and running the application need (run.sh and test.sh install them).
# package_lists run|test
package_lists() {
  local f
  for f in "$ROOT"/scripts/packages/*.txt; do
    case "$(basename "$f")" in
      test* | fuzz*) if [ "$1" = test ]; then echo "$f"; fi ;;
      *) echo "$f" ;;
    esac
  done
}

# install_packages run|test
install_packages() {
  local wanted p missing=()
  wanted=$(package_lists "$1" | xargs grep -hv '^\s*#' | tr -s ' \n' '\n' | sort -u)
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# configure <build folder> <cmake options...>: warnings are errors in CI.
configure() {
  local dir=$1 werror=OFF
  shift
  if [ "${CI:-}" = "true" ]; then werror=ON; fi
  cmake -S "$ROOT" -B "$dir" -DZARVIK_WERROR=$werror "$@" >/dev/null
}
