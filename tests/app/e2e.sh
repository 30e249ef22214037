#!/usr/bin/env bash
# End to end: the application in the network lab's scanner namespace, on a private Xvfb.
# It starts with no arguments, lists the lab adapter, scans by itself, shows the lab's devices,
# exports them through the file dialog, stops and starts again, opens a device's details and
# ends at once when its window is closed. The application never runs in the machine's own
# network namespace: only inside the namespace the lab creates.
#
#   e2e.sh BUILD_DIR [OUT_DIR]      screenshots and the CSV go to OUT_DIR (default BUILD_DIR/e2e-app)
# With ZARVIK_E2E_UNPRIVILEGED=1 the application runs as nobody without capabilities: ARP then
# goes through the kernel's neighbour resolution, and the footer says so.
# Exit 77 (skip) when not root or a tool is missing.
set -Eeuo pipefail

BUILD=$(cd "$1" && pwd)
OUT=${2:-$BUILD/e2e-app}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAB="$HERE/../lab/lab.sh"
ZARVIK="$BUILD/ui/zarvik"
XTOOL="$BUILD/tests/app/xtool"

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "the network lab needs root"
for t in Xvfb xdotool ip setpriv; do command -v "$t" >/dev/null || skip "$t is not installed"; done
[ -x "$ZARVIK" ] && [ -x "$XTOOL" ] || fail "build zarvik and xtool first"

mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/zarvik-e2e-XXXXXX)
XPID="" APID="" LAB_ID=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  [ -n "$LAB_ID" ] && "$LAB" down "$LAB_ID" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The lab (removed by its watchdog as well should this script be killed).
while IFS= read -r line; do
  [[ "$line" =~ ^LAB_[A-Z_]+=[^\ ]*$ ]] && declare "$line"
done < <("$LAB" up --owner $$)
[ -n "${LAB_SCANNER_NS:-}" ] || fail "the lab did not come up"

# A private X server; it writes its display number once it is ready. The waits for it and for
# the window below only guard against a hang.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 600); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/display")"

# The application, inside the scanner namespace, no arguments, a home of its own (the file
# dialog starts there).
mkdir -p "$WORK/home"
RUNAS=()
if [ "${ZARVIK_E2E_UNPRIVILEGED:-0}" = 1 ]; then
  chmod 755 "$WORK"
  chmod 777 "$WORK/home"
  # The build folder may lie below a folder that only root can enter (a private temporary
  # clone): nobody runs a copy, which carries no capability either.
  cp "$ZARVIK" "$WORK/zarvik"
  chmod 755 "$WORK/zarvik"
  ZARVIK="$WORK/zarvik"
  RUNAS=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all)
fi
ip netns exec "$LAB_SCANNER_NS" "${RUNAS[@]}" env -i PATH=/usr/bin:/bin HOME="$WORK/home" DISPLAY="$DISPLAY" \
  LIBGL_ALWAYS_SOFTWARE=1 MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 \
  "$ZARVIK" >"$OUT/zarvik.log" 2>&1 &
APID=$!

WID=""
for _ in $(seq 600); do
  WID=$(xdotool search --onlyvisible --name '^Zarvik$' 2>/dev/null | head -1 || true)
  [ -n "$WID" ] && break
  kill -0 "$APID" 2>/dev/null || fail "zarvik ended early: $(tail -3 "$OUT/zarvik.log")"
  sleep 0.1
done
[ -n "$WID" ] || fail "no window titled Zarvik"
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" -eq 1380 ] && [ "$HEIGHT" -eq 880 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1380x880"
[ "$X" -eq 110 ] && [ "$Y" -eq 60 ] || fail "window at $X,$Y, not centred"
echo "window $WID ${WIDTH}x${HEIGHT} at $X,$Y"

# Positions inside the window (content units; the Xvfb screen has scale 1).
click() { xdotool mousemove --window "$WID" "$1" "$2" click 1; }
SCAN_X=1305 SCAN_Y=24   # the SCAN/STOP button (130 × 32 at the header's right edge)
CSV_X=1205 CSV_Y=24     # the CSV button left of it
ROW_X=600 ROW_Y=420     # the first device row

# What the exported CSV $1 lacks of the lab, one line; nothing when it holds every lab device.
csv_lacks() {
  local csv=$1 ip row want
  for ip in "$LAB_GATEWAY_IP" "$LAB_SCANNER_IP" "$LAB_SERVICES_IP" "$LAB_QUIET_IP" "$LAB_DNS_IP"; do
    grep -q ";$ip;" "$csv" || { echo "$ip missing from the CSV"; return; }
  done
  # The service peer: vendor, host name, every port, a type and its banners.
  row=$(grep ";$LAB_SERVICES_IP;" "$csv")
  for want in "$LAB_SERVICES_MAC" "Hikvision" ";$LAB_SERVICES_NAME;" ";\"22,23,80,443,5900\";" "SSH: " ";lan0"; do
    [[ "$row" == *"$want"* ]] || { echo "the service peer's row lacks $want: $row"; return; }
  done
  [[ "$(echo "$row" | cut -d';' -f7)" != "" ]] || { echo "the service peer has no type: $row"; return; }
  grep -q ";$LAB_GATEWAY_IP;.*;$LAB_GATEWAY_NAME;" "$csv" || echo "the gateway's name is missing"
}

# The screen colour at a position inside the window.
pixel() { "$XTOOL" pixel $((X + $1)) $((Y + $2)); }
# The colour of the SCAN/STOP button's fill, left of its icon and text.
header_colour() { pixel 1250 $SCAN_Y; }
# The button's state by that colour: red ("error") while running, cyan ("primary") idle; a
# window not painted yet (black) reads as idle.
button_state() {
  local c; c=$(header_colour)
  if [ $((16#${c:0:2})) -gt $((16#${c:4:2})) ]; then echo running; else echo idle; fi
}
# Waits until the button shows $1; the limit of a minute only guards against a hang.
button_shows() {
  local end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do [ "$(button_state)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
# A dialog dims the whole window behind it, the header too: while a scan runs and the mouse is
# elsewhere, nothing else moves the button's colour, so it tells whether a dialog is open.
# `colour_is = C` waits until the colour is C (the dialog closed), `colour_is != C` until it has
# left C (a dialog opened); the limit of a minute only guards against a hang.
colour_is() {
  local end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do [ "$(header_colour)" "$1" "$2" ] && return 0; sleep 0.05; done
  return 1
}
# The window painted, with the first scan running.
button_shows running || fail "the button does not show STOP during the scan"

# The first scan starts by itself, and a round over the lab's /24 takes some seconds. The CSV is
# exported through the file dialog (the proposed name taken with Return; before the first device
# the button shows a message that Return closes) until it holds every lab device. The limit only
# guards against a hang.
lacks="no CSV written"
deadline=$((SECONDS + ${ZARVIK_E2E_WAIT:-180}))
while [ -n "$lacks" ] && [ $SECONDS -lt $deadline ]; do
  sleep 3
  rm -f "$WORK"/home/zar-scan-*.csv
  undimmed=$(header_colour)
  click $CSV_X $CSV_Y
  colour_is != "$undimmed" || fail "the CSV button opened no dialog"
  xdotool key --window "$WID" Return
  colour_is = "$undimmed" || fail "Return did not close the CSV button's dialog"
  # The file is complete once it ends with a line feed and stops growing.
  CSV="" size=-1
  for _ in $(seq 100); do
    sleep 0.1
    CSV=$(ls "$WORK"/home/zar-scan-*.csv 2>/dev/null | head -1 || true)
    [ -n "$CSV" ] || continue
    now=$(stat -c %s "$CSV")
    [ "$now" = "$size" ] && [ "$(tail -c 1 "$CSV" | od -An -c | tr -d ' ')" = '\n' ] && break
    size=$now
  done
  [ -n "$CSV" ] || continue
  if grep -q ";$LAB_SILENT_IP;" "$CSV"; then fail "the silent address is listed"; fi
  lacks=$(csv_lacks "$CSV")
done
[ -z "$lacks" ] || fail "$lacks"
cp "$CSV" "$OUT/devices.csv"
"$XTOOL" shot "$OUT/first-round.png"
echo "CSV holds every lab device"

[ "$(button_state)" = running ] || fail "the button does not show STOP during the scan"

# Details of the first row, recorded once the dialog is open, then closed with its button at the
# dialog's bottom centre (keyboard focus is not assumed): the dialog is modal.
undimmed=$(header_colour)
click $ROW_X $ROW_Y
colour_is != "$undimmed" || fail "a click on the first row opened no details"
"$XTOOL" shot "$OUT/details.png"
click 690 652
colour_is = "$undimmed" || fail "the details did not close"

# STOP, then SCAN again.
click $SCAN_X $SCAN_Y
button_shows idle || fail "the button does not show SCAN after STOP"
"$XTOOL" shot "$OUT/stopped.png"
click $SCAN_X $SCAN_Y
button_shows running || fail "SCAN did not start a new run"
"$XTOOL" shot "$OUT/restarted.png"

# Closing the window ends the process at once, scan running or not: within 5 s, where a round
# that it waited for would take longer.
"$XTOOL" close "$WID"
for _ in $(seq 50); do kill -0 "$APID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APID" 2>/dev/null; then fail "zarvik still runs 5 s after its window was closed"; fi
wait "$APID" || fail "zarvik ended with status $?"
APID=""
echo "PASS"
