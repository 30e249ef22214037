#!/usr/bin/env bash
# `cmake --install` of a built tree into a staging folder (DESTDIR) puts the program, the desktop
# entry and the icon of every theme size where the desktop looks for them.
set -euo pipefail
cmake=$1
build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The capability step only warns where it cannot act (not root, no setcap, no xattrs).
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$stage.log" 2>&1 || {
  cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"
root="$stage/usr"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

[ -x "$root/bin/zarvik" ] || bad "bin/zarvik missing or not executable"
entry="$root/share/applications/zarvik.desktop"
[ -f "$entry" ] || bad "share/applications/zarvik.desktop missing"

# The entry names its icon by theme name; the theme holds that name at every size.
icon=$(sed -n 's/^Icon=//p' "$entry" 2>/dev/null || true)
[ "$icon" = zarvik ] || bad "desktop entry names icon '$icon', expected zarvik"

# PNG width and height: big-endian 32-bit numbers at bytes 16 and 20 of the IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }
for px in 48 64 128 256 512; do
  f="$root/share/icons/hicolor/${px}x${px}/apps/$icon.png"
  if [ ! -f "$f" ]; then bad "icon ${px}x${px} missing ($f)"; continue; fi
  [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { bad "$f is no PNG"; continue; }
  got=$(png_size "$f")
  [ "$got" = "${px}x${px}" ] || bad "$f is $got, expected ${px}x${px}"
done
svg="$root/share/icons/hicolor/scalable/apps/$icon.svg"
if [ -f "$svg" ]; then
  grep -q '<svg' "$svg" || bad "$svg holds no SVG drawing"
else
  bad "scalable icon missing ($svg)"
fi

if [ $fail -eq 0 ]; then
  echo "installed: bin/zarvik, the desktop entry, icon '$icon' at 48..512 px and scalable"
  (cd "$stage" && find . -type f | sort)
fi
exit $fail
