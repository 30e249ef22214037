#!/usr/bin/env bash
# Network lab for live tests: network namespaces joined by a bridge, documentation-range
# addresses only, real peers. Nothing in the machine's own network namespace is touched:
# every link is created inside the lab's namespaces.
#
#   lab.sh up [--extra N] [--wide N] [--answer-all] [--owner PID]
#                                         builds a lab, prints KEY=VALUE lines (LAB_ID first)
#   lab.sh down ID                        stops the lab's processes (by PID) and removes it
#   lab.sh link ID ROLE up|down           sets the switch port of a namespace (scan, gw, dns,
#                                         svc, quiet, extra, all) up or down: the namespace keeps
#                                         its addresses but its link loses the carrier, so it
#                                         is cut off from the LAN until the port is up again
#
# With --owner, a watchdog removes the lab as soon as that process has ended, so a test
# that is killed leaves nothing behind.
#
# Leftovers: a watchdog can end together with its owner (SIGKILL of the process group, the
# OOM killer, a machine that stalls), and then nothing removes the lab. So `up` first sweeps
# /run/zarvik-lab, holding a lock (flock on /run/zarvik-lab/lock) that makes concurrent `up`s
# take turns. Each lab's state records processes as "PID START" (START: field 22 of
# /proc/PID/stat, so a PID that was used again does not pass for the process recorded):
# `builder` (the `lab.sh up` that made it), `owner` (the --owner process), `watchdog`, and
# `pids` (its peers, a line each). Each of these processes writes its own record before it
# runs its program, so a record exists and holds a start time however soon the program
# ends; a record without a start time counts as ended, and nothing is ever signalled on it
# (its PID may belong to anyone by now). The sweep takes down (as `down` does) every lab
#   - whose builder, owner and watchdog have all ended, when it has an owner, or
#   - made without --owner whose builder ended before the set-up was finished (no `env`).
# A lab made without --owner that was finished has no owner to outlive: it is kept until
# `lab.sh down`. A state without a `builder` record (made by an older lab.sh) is left alone,
# since nothing says whose it is. Namespaces named as a lab's (zlXXXXXXXX-ROLE) for which no
# state exists (the state is made before any namespace and removed after them) are deleted
# too, unless a process still runs in one of them.
#
# Layout (192.0.2.0/24 is the lab LAN, all in namespaces named <ID>-<role>):
#   sw     the switch: bridge br0 with one port per attached namespace
#   scan   the scanner: 192.0.2.10/24 on lan0, default route via 192.0.2.1,
#          /etc/netns/<ID>-scan/resolv.conf naming 192.0.2.53
#   gw     the router: 192.0.2.1 on lan0, 198.51.100.1/24 towards far; forwards;
#          203.0.113.0/24 is an unreachable route (answers "net unreachable")
#   dns    dnsmasq on 192.0.2.53 with PTR records
#   svc    192.0.2.20: SSH, Telnet, VNC banners, HTTP, HTTPS and NetBIOS
#   quiet  192.0.2.30: answers ARP (and NetBIOS) but ignores ICMP echo
#   far    198.51.100.10 behind the router: reachable only by routing (no ARP from the LAN)
#   extra  N responders on macvlan links (ARP and ICMP only): 192.0.2.100 to .254 first,
#          then .31 to .98 (not .53), then .2 to .9, .11 to .19 and .21 to .29; the
#          addresses, one a line, are listed in the file LAB_EXTRA_FILE
#   --wide N  a second, wider LAN in the benchmarking range: the scanner also holds
#          198.18.0.10/16 on lan0, and N responders of the extra namespace sit at
#          198.18.B.(20 + i / 256) with B = i % 256 (spread over the blocks of the /16);
#          listed in LAB_WIDE_FILE
#   --answer-all  a network where one machine answers for every address (as a proxy-ARP
#          router or a hostile host would): the scanner also holds 198.18.0.10/20 on lan0, and
#          the namespace `all` (198.18.0.1/20) holds a local route for the whole of
#          198.18.0.0/20 but the scanner's address, so its kernel answers ARP, ICMP echo and TCP
#          (a reset) for each of the 4 093 other addresses; not together with --wide. The
#          scanner reaches the /20 through 198.18.0.1 (the address holds no prefix route):
#          its kernel then needs one neighbour entry instead of one per address, since the
#          kernel's neighbour table is limited machine-wide (gc_thresh3, shared by every
#          namespace) and would otherwise throttle connects and echoes. ARP requests for
#          every address still go out on the link and are answered.
#   192.0.2.99 is held by nobody.
set -Eeuo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The distribution's interpreter when present, so that the recorded PID is the peer itself.
PYTHON=$(command -v /usr/bin/python3 || command -v python3)
STATE_ROOT=/run/zarvik-lab
MAX_EXTRA=248
MAX_WIDE=2000

die() { echo "lab: $*" >&2; exit 1; }

# The last octet of the i-th extra responder on 192.0.2.0/24 (see the layout above).
extra_host() {
  local i=$1
  if [ "$i" -lt 155 ]; then echo $((100 + i))
  elif [ "$i" -lt 222 ]; then local h=$((31 + i - 155)); [ "$h" -ge 53 ] && h=$((h + 1)); echo "$h"
  elif [ "$i" -lt 230 ]; then echo $((2 + i - 222))
  elif [ "$i" -lt 239 ]; then echo $((11 + i - 230))
  else echo $((21 + i - 239))
  fi
}

ROLES="sw scan gw far dns svc quiet extra all"

# The start time of a running process (field 22 of /proc/PID/stat, clock ticks since boot);
# nothing when there is no such process or it has ended and only waits to be reaped.
start_time() {
  local s
  [[ "${1:-}" =~ ^[0-9]+$ ]] || return 0
  { read -r s <"/proc/$1/stat"; } 2>/dev/null || return 0
  s=${s##*) }  # the name (field 2) may hold spaces and parentheses
  set -f; set -- $s; set +f
  [ "$1" = Z ] || echo "${20:-}"
}

# True when PID runs and is the process that started at START. Without START nothing says
# which process the PID stood for, so it counts as ended.
running() {
  [ -n "${2:-}" ] || return 1
  local now; now=$(start_time "${1:-}")
  [ "$now" = "$2" ]
}

# Sends SIGNAL to PID only while it is still the process that started at START.
signal() {
  running "$2" "$3" && kill "-$1" "$2" 2>/dev/null || true
}

# Appends "PID START" of the calling (sub)shell to FILE. A process that is to be recorded
# runs this first and then execs its program: the PID and start time stay the same through
# the exec, and the record is there before the program can end.
record_self() {
  local me=$BASHPID
  echo "$me $(start_time "$me")" >>"$1"
}

# Waits for the record that the process PID (just started by this shell) writes of itself
# into FILE, and puts it in RECORD. Fails the set-up when the process ended without one.
await_record() {
  local file=$1 pid=$2 i
  RECORD=""
  for i in $(seq 1200); do
    RECORD=$(grep -m1 "^$pid [0-9]" "$file" 2>/dev/null || true)
    [ -z "$RECORD" ] || return 0
    [ -n "$(start_time "$pid")" ] || die "process $pid has ended, and $file holds no record of it"
    sleep 0.05
  done
  die "process $pid did not record itself in $file within a minute"
}

ns() { echo "$LAB_ID-$1"; }
inns() { local n=$1; shift; ip netns exec "$(ns "$n")" "$@"; }

# Starts a peer NAME inside a namespace: it records itself in `pids` (for `down`), then
# becomes `ip netns exec`, which becomes the program, all under the one PID. Returns once
# the record is there; the record is kept in PEER[NAME].
declare -A PEER=()
spawn() {
  local role=$1 name=$2; shift 2
  ( trap - EXIT INT TERM HUP
    record_self "$STATE/pids"
    exec ip netns exec "$(ns "$role")" "$@" ) >"$STATE/$name.log" 2>&1 &
  await_record "$STATE/pids" $!
  PEER[$name]=$RECORD
}

# Waits until the peer NAME is ready, that is until the command that follows succeeds. Fails
# the set-up as soon as the peer has ended, or when it is not ready within a minute (a guard
# against a hang, far above what a busy machine takes).
wait_ready() {
  local name=$1 p s i; shift
  read -r p s <<<"${PEER[$name]}"
  for i in $(seq 1200); do
    "$@" 2>/dev/null && return 0
    running "$p" "$s" || die "$name ended at start: $(tail -3 "$STATE/$name.log" 2>/dev/null)"
    sleep 0.05
  done
  die "$name not ready within a minute: $(tail -3 "$STATE/$name.log" 2>/dev/null)"
}

# dnsmasq answers once it listens on 192.0.2.53 port 53 for both UDP and TCP.
dns_listens() {
  [ "$(ss -N "$(ns dns)" -Hlnut src 192.0.2.53:53 | wc -l)" -ge 2 ]
}

down() {
  LAB_ID=$1
  [[ "$LAB_ID" =~ ^zl[0-9a-f]{8}$ ]] || die "not a lab id: $LAB_ID"
  STATE="$STATE_ROOT/$LAB_ID"
  local p s n i names
  if [ -f "$STATE/watchdog" ]; then
    p="" s=""
    read -r p s <"$STATE/watchdog" || true
    # The watchdog that found its owner ended runs this as itself.
    [ "$p" = "$$" ] || signal TERM "$p" "$s"
  fi
  names=$({ cat "$STATE/namespaces" 2>/dev/null || true
             ip netns list | awk '{print $1}' | grep "^$LAB_ID-" || true; } | sort -u)
  # The peers, when their PIDs still name them, and whatever else runs in the lab's
  # namespaces (a child of a test that was killed): deleting a namespace's name would
  # leave them running in it. Each is taken with its start time, and signalled only while
  # its PID still stands for that process.
  local pids=() starts=()
  if [ -f "$STATE/pids" ]; then
    while read -r p s; do
      running "$p" "$s" && { pids+=("$p"); starts+=("$s"); }
    done <"$STATE/pids"
  fi
  for n in $names; do
    for p in $(ip netns pids "$n" 2>/dev/null || true); do
      s=$(start_time "$p")
      [ -n "$s" ] && { pids+=("$p"); starts+=("$s"); }
    done
  done
  for i in "${!pids[@]}"; do signal TERM "${pids[$i]}" "${starts[$i]}"; done
  # Escalate only for a process that is still there after two seconds.
  for i in "${!pids[@]}"; do
    local t=0
    while running "${pids[$i]}" "${starts[$i]}"; do
      if [ $t -ge 40 ]; then signal KILL "${pids[$i]}" "${starts[$i]}"; break; fi
      t=$((t + 1)); sleep 0.05
    done
  done
  for n in $names; do
    ip netns del "$n" 2>/dev/null || true
    rm -rf "/etc/netns/$n"
  done
  rm -rf "$STATE"
}

# True when the lab whose state is DIR may still be in use (see "Leftovers" above).
lab_kept() {
  local dir=$1 f p s
  [ -f "$dir/builder" ] || return 0
  for f in builder owner watchdog; do
    [ -f "$dir/$f" ] || continue
    p="" s=""
    read -r p s <"$dir/$f" || true
    [ -n "$s" ] && running "$p" "$s" && return 0
  done
  [ ! -f "$dir/owner" ] && [ -f "$dir/env" ] && return 0
  return 1
}

# Removes the labs whose owners have ended, and namespaces named as a lab's without a state.
# Runs with the lock held.
sweep() {
  local dir id n
  for dir in "$STATE_ROOT"/zl*; do
    id=${dir##*/}
    [[ "$id" =~ ^zl[0-9a-f]{8}$ ]] && [ -d "$dir" ] || continue
    lab_kept "$dir" && continue
    echo "lab: removing $id, left behind: what made and owned it has ended" >&2
    ( down "$id" ) || echo "lab: could not remove $id" >&2
  done
  for n in $(ip netns list | awk '{print $1}'); do
    [[ "$n" =~ ^(zl[0-9a-f]{8})-([a-z]+)$ ]] && [[ " $ROLES " == *" ${BASH_REMATCH[2]} "* ]] || continue
    [ -e "$STATE_ROOT/${BASH_REMATCH[1]}" ] && continue
    [ -z "$(ip netns pids "$n" 2>/dev/null || true)" ] || continue
    echo "lab: removing namespace $n, left behind without its lab's state" >&2
    ip netns del "$n" 2>/dev/null || true
    rm -rf "/etc/netns/$n"
  done
}

# Sets the switch port of a role up or down.
link() {
  LAB_ID=$1
  local role=$2 state=$3
  [[ "$LAB_ID" =~ ^zl[0-9a-f]{8}$ ]] || die "not a lab id: $LAB_ID"
  [[ "$role" =~ ^(scan|gw|dns|svc|quiet|extra|all)$ ]] || die "no switch port for role $role"
  [[ "$state" =~ ^(up|down)$ ]] || die "state is up or down"
  [ -d "$STATE_ROOT/$LAB_ID" ] || die "no lab $LAB_ID"
  ip -n "$(ns sw)" link set "p-$role" "$state"
}

up() {
  local extra=0 wide=0 owner="" all=0
  while [ $# -gt 0 ]; do
    case $1 in
      --extra) extra=$2; shift 2 ;;
      --wide) wide=$2; shift 2 ;;
      --answer-all) all=1; shift ;;
      --owner) owner=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  [[ "$extra" =~ ^[0-9]+$ ]] && [ "$extra" -le $MAX_EXTRA ] || die "--extra takes 0..$MAX_EXTRA"
  [[ "$wide" =~ ^[0-9]+$ ]] && [ "$wide" -le $MAX_WIDE ] || die "--wide takes 0..$MAX_WIDE"
  [ "$all" -eq 0 ] || [ "$wide" -eq 0 ] || die "--answer-all and --wide both use 198.18.0.0"
  [ "$(id -u)" -eq 0 ] || die "needs root"
  local owner_start=""
  if [ -n "$owner" ]; then
    owner_start=$(start_time "$owner")
    [ -n "$owner_start" ] || die "--owner $owner: no such process"
  fi

  # Leftovers go first. The lock covers the sweep and the new lab's records, so that a
  # concurrent sweep sees this lab with its builder; it is let go before any process is
  # started, since a process that inherited it would hold it on.
  mkdir -p "$STATE_ROOT"
  exec 9>>"$STATE_ROOT/lock"
  flock -w 600 9 || die "the lock $STATE_ROOT/lock stayed taken"
  sweep
  LAB_ID="zl$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
  STATE="$STATE_ROOT/$LAB_ID"
  mkdir "$STATE"
  echo "$$ $(start_time $$)" >"$STATE/builder"
  [ -z "$owner" ] || echo "$owner $owner_start" >"$STATE/owner"
  flock -u 9
  exec 9>&-
  # Whatever ends the set-up early (a failed command, die, a signal) removes the lab again.
  LAB_BUILT=""
  trap '[ -n "$LAB_BUILT" ] || { echo "lab: set-up failed, removing $LAB_ID" >&2; down "$LAB_ID"; }' EXIT
  trap 'exit 1' INT TERM HUP

  # Links and addresses go through one `ip -batch` per namespace: a handful of processes
  # instead of hundreds keeps the set-up quick on a busy machine.
  local roles="sw scan gw far dns svc quiet" r i
  [ "$extra" -gt 0 ] || [ "$wide" -gt 0 ] && roles="$roles extra"
  [ "$all" -eq 0 ] || roles="$roles all"
  for r in $roles; do echo "$(ns "$r")" >>"$STATE/namespaces"; done
  for r in $roles; do echo "netns add $(ns "$r")"; done | ip -batch -

  # Switch: bridge br0 and one port per attached namespace (its end is lan0 there).
  {
    echo "link set lo up"
    echo "link add br0 type bridge"
    echo "link set br0 up"
    for r in scan gw dns svc quiet; do
      echo "link add p-$r type veth peer name lan0 netns $(ns "$r")"
      echo "link set p-$r master br0"
      echo "link set p-$r up"
    done
    if [ "$extra" -gt 0 ] || [ "$wide" -gt 0 ]; then
      echo "link add p-extra type veth peer name trunk netns $(ns extra)"
      echo "link set p-extra master br0"
      echo "link set p-extra up"
    fi
    if [ "$all" -eq 1 ]; then
      echo "link add p-all type veth peer name lan0 netns $(ns all)"
      echo "link set p-all master br0"
      echo "link set p-all up"
    fi
  } | ip -n "$(ns sw)" -batch -

  # A LAN host: hardware address, address, optional default route.
  host() {
    local role=$1 mac=$2 addr=$3 via=${4:-}
    echo "link set lo up"
    echo "link set lan0 address $mac"
    echo "link set lan0 up"
    echo "addr add $addr dev lan0"
    [ -n "$via" ] && echo "route add default via $via"
    return 0
  }

  # Scanner with its own resolv.conf.
  host scan 02:00:00:00:00:10 192.0.2.10/24 192.0.2.1 | ip -n "$(ns scan)" -batch -
  mkdir -p "/etc/netns/$(ns scan)"
  printf 'nameserver 192.0.2.53\n' >"/etc/netns/$(ns scan)/resolv.conf"

  # Router with a network behind it.
  {
    host gw 98:9b:cb:00:00:01 192.0.2.1/24
    echo "link add wan0 type veth peer name lan0 netns $(ns far)"
    echo "addr add 198.51.100.1/24 dev wan0"
    echo "link set wan0 up"
    echo "route add unreachable 203.0.113.0/24"
  } | ip -n "$(ns gw)" -batch -
  inns gw sysctl -qw net.ipv4.ip_forward=1
  host far 02:00:00:00:01:10 198.51.100.10/24 198.51.100.1 | ip -n "$(ns far)" -batch -

  # DNS with reverse records.
  host dns 02:00:00:00:00:53 192.0.2.53/24 | ip -n "$(ns dns)" -batch -
  spawn dns dnsmasq dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll \
    --conf-file=/dev/null --pid-file= --bind-interfaces --listen-address=192.0.2.53 \
    --user=root --group=root \
    --ptr-record=1.2.0.192.in-addr.arpa,router.lab.test \
    --ptr-record=20.2.0.192.in-addr.arpa,kamera.lab.test \
    --ptr-record=10.2.0.192.in-addr.arpa,scanner.lab.test \
    --address=/router.lab.test/192.0.2.1 --address=/kamera.lab.test/192.0.2.20

  # Device with services.
  host svc 44:47:cc:00:00:20 192.0.2.20/24 192.0.2.1 | ip -n "$(ns svc)" -batch -
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=kamera.lab.test" -addext "subjectAltName=DNS:kamera.lab.test,DNS:kamera.local" \
    -keyout "$STATE/svc.key" -out "$STATE/svc.crt" >/dev/null 2>&1
  spawn svc svc "$PYTHON" "$HERE/peer.py" services --ready "$STATE/svc.ready" \
    --netbios KAMERA --mac 44:47:cc:00:00:20 --cert "$STATE/svc.crt" --key "$STATE/svc.key"

  # Host that answers ARP but not ICMP echo (and NetBIOS, without a DNS name).
  host quiet 02:00:00:00:00:30 192.0.2.30/24 | ip -n "$(ns quiet)" -batch -
  inns quiet sysctl -qw net.ipv4.icmp_echo_ignore_all=1
  spawn quiet quiet "$PYTHON" "$HERE/peer.py" netbios --ready "$STATE/quiet.ready" \
    --netbios STILLERPC --mac 02:00:00:00:00:30

  # Extra responders for scale: macvlan links on one port of the switch.
  if [ "$extra" -gt 0 ] || [ "$wide" -gt 0 ]; then
    # Each address answers ARP only on its own link, with its own hardware address.
    inns extra sysctl -qw net.ipv4.conf.all.arp_ignore=1 net.ipv4.conf.all.arp_announce=2
    : >"$STATE/extra"
    : >"$STATE/wide"
    {
      echo "link set lo up"
      echo "link set trunk up"
      for i in $(seq 0 $((extra - 1))); do
        echo "link add x$i link trunk type macvlan mode bridge"
        printf 'link set x%d address 02:00:00:00:%02x:%02x\n' "$i" $((1 + i / 256)) $((i % 256))
        echo "link set x$i up"
        echo "addr add 192.0.2.$(extra_host "$i")/24 dev x$i noprefixroute"
        echo "192.0.2.$(extra_host "$i")" >>"$STATE/extra"
      done
      [ "$extra" -gt 0 ] && echo "route add 192.0.2.0/24 dev x0"
      for i in $(seq 0 $((wide - 1))); do
        echo "link add w$i link trunk type macvlan mode bridge"
        printf 'link set w%d address 02:00:00:01:%02x:%02x\n' "$i" $((i / 256)) $((i % 256))
        echo "link set w$i up"
        echo "addr add 198.18.$((i % 256)).$((20 + i / 256))/16 dev w$i noprefixroute"
        echo "198.18.$((i % 256)).$((20 + i / 256))" >>"$STATE/wide"
      done
      [ "$wide" -gt 0 ] && echo "route add 198.18.0.0/16 dev w0"
      true
    } | ip -n "$(ns extra)" -batch -
  fi
  if [ "$wide" -gt 0 ]; then
    ip -n "$(ns scan)" addr add 198.18.0.10/16 dev lan0
  fi

  # One machine that answers for every address of 198.18.0.0/20: a local route makes each of
  # them an address of its own, so its kernel answers ARP, echo and connects (with a reset);
  # a more specific route in the local table leaves the scanner's address to the scanner.
  if [ "$all" -eq 1 ]; then
    {
      host all 02:00:00:00:0a:11 198.18.0.1/20
      echo "route add local 198.18.0.0/20 dev lo"
      echo "route add 198.18.0.10/32 dev lan0 table local"
    } | ip -n "$(ns all)" -batch -
    ip -n "$(ns scan)" addr add 198.18.0.10/20 dev lan0 noprefixroute
    ip -n "$(ns scan)" route add 198.18.0.1/32 dev lan0 src 198.18.0.10
    ip -n "$(ns scan)" route add 198.18.0.0/20 via 198.18.0.1 dev lan0 src 198.18.0.10
  fi

  wait_ready svc test -e "$STATE/svc.ready"
  wait_ready quiet test -e "$STATE/quiet.ready"
  wait_ready dnsmasq dns_listens

  if [ -n "$owner" ]; then
    # Watchdog: records itself, then removes the lab once the owner has ended, becoming the
    # `down` it runs (which so knows its own record).
    ( trap - EXIT INT TERM HUP; exec >/dev/null 2>&1 </dev/null
      record_self "$STATE/watchdog"
      while running "$owner" "$owner_start" && [ -d "$STATE" ]; do sleep 0.5; done
      [ -d "$STATE" ] && exec "$HERE/lab.sh" down "$LAB_ID" ) &
    await_record "$STATE/watchdog" $!
    disown
  fi

  local allns=""
  [ "$all" -eq 0 ] || allns=$(ns all)
  cat >"$STATE/env" <<ENV
LAB_ID=$LAB_ID
LAB_STATE=$STATE
LAB_SWITCH_NS=$(ns sw)
LAB_SCANNER_NS=$(ns scan)
LAB_GATEWAY_NS=$(ns gw)
LAB_SERVICES_NS=$(ns svc)
LAB_QUIET_NS=$(ns quiet)
LAB_FAR_NS=$(ns far)
LAB_DNS_NS=$(ns dns)
LAB_SCANNER_IF=lan0
LAB_SCANNER_IP=192.0.2.10
LAB_SCANNER_MAC=02:00:00:00:00:10
LAB_NETWORK=192.0.2.0/24
LAB_GATEWAY_IP=192.0.2.1
LAB_GATEWAY_MAC=98:9b:cb:00:00:01
LAB_GATEWAY_NAME=router.lab.test
LAB_DNS_IP=192.0.2.53
LAB_SERVICES_IP=192.0.2.20
LAB_SERVICES_MAC=44:47:cc:00:00:20
LAB_SERVICES_NAME=kamera.lab.test
LAB_SERVICES_NETBIOS=KAMERA
LAB_SERVICES_PORTS=80,443,22,23,5900
LAB_QUIET_IP=192.0.2.30
LAB_QUIET_MAC=02:00:00:00:00:30
LAB_QUIET_NETBIOS=STILLERPC
LAB_FAR_IP=198.51.100.10
LAB_SILENT_IP=192.0.2.99
LAB_UNREACHABLE_IP=203.0.113.7
LAB_EXTRA_FIRST=192.0.2.100
LAB_EXTRA_COUNT=$extra
LAB_EXTRA_FILE=$STATE/extra
LAB_WIDE_IP=198.18.0.10
LAB_WIDE_NETWORK=198.18.0.0/16
LAB_WIDE_COUNT=$wide
LAB_WIDE_FILE=$STATE/wide
LAB_ALL_NS=$allns
LAB_ALL_IP=198.18.0.10
LAB_ALL_NETWORK=198.18.0.0/20
ENV
  cat "$STATE/env"
  LAB_BUILT=1
}

case ${1:-} in
  up) shift; up "$@" ;;
  down) [ $# -eq 2 ] || die "usage: lab.sh down ID"; down "$2" ;;
  link) [ $# -eq 4 ] || die "usage: lab.sh link ID ROLE up|down"; link "$2" "$3" "$4" ;;
  *) die "usage: lab.sh up [--extra N] [--wide N] [--answer-all] [--owner PID] | lab.sh down ID | lab.sh link ID ROLE up|down" ;;
esac
