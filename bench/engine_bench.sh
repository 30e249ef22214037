#!/usr/bin/env bash
# Scanner benchmark on the network lab, side by side with nmap, arp-scan and fping.
#
#   bench/engine_bench.sh [--extra N] [--wide N] [--skip-24] [--skip-16] [--skip-20] [--table]
#                         [--nmap-dns] [--task-limit N] [--give-up S]
#
# Needs root. Installs nmap, arp-scan and fping with apt-get when missing (only here: the
# tests never need them) and builds build/bench/engine_bench when missing.
#   /24: a lab with N extra responders (default 200) besides its own hosts; the engine and
#        each peer tool run one after the other in the scanner's namespace, each starting
#        from an empty neighbour table. Reported: live hosts found, wall time until every
#        live host is listed (engine) or until the tool finished, the engine's round time,
#        CPU time and peak memory. nmap runs with -n (no reverse DNS); --nmap-dns adds a
#        run of plain `nmap -sn`, whose reverse lookups take minutes in this lab.
#   /16: a lab whose scanner also holds 198.18.0.10/16 with N responders (default 300)
#        spread over its blocks; one engine round over the /16 (about seven minutes).
#   /20 answering everywhere: a lab in which one machine answers ARP, ICMP echo and TCP for
#        every address of 198.18.0.0/20 (lab.sh --answer-all); engine rounds until every device
#        has had a completed name lookup (at most 30), with the count after each round, sampled
#        4 s past the last judgement for the peak threads and descriptors that 4 093 new devices
#        with their name lookups cost. Then, on the same lab, one round of the engine running
#        as nobody under a task limit of N (default 32; 0 leaves it out), as a session with few
#        tasks left would, given up after S seconds (default 3600).
# Every program runs inside the lab's namespaces; nothing touches the machine's network.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LAB="$ROOT/tests/lab/lab.sh"
BENCH="$ROOT/build/bench/engine_bench"
extra=200 wide=300 do24=1 do16=1 do20=1 table="" nmapdns="" tasklimit=32 giveup=3600
while [ $# -gt 0 ]; do
  case $1 in
    --extra) extra=$2; shift 2 ;;
    --wide) wide=$2; shift 2 ;;
    --skip-24) do24=""; shift ;;
    --skip-16) do16=""; shift ;;
    --skip-20) do20=""; shift ;;
    --table) table=--table; shift ;;
    --nmap-dns) nmapdns=1; shift ;;
    --task-limit) tasklimit=$2; shift 2 ;;
    --give-up) giveup=$2; shift 2 ;;
    *) echo "usage: $0 [--extra N] [--wide N] [--skip-24] [--skip-16] [--skip-20] [--table] [--nmap-dns] [--task-limit N] [--give-up S]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "engine_bench.sh: needs root" >&2; exit 1; }

missing=""
for tool in nmap arp-scan fping; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
if [ -n "$missing" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >/dev/null
fi
if [ ! -x "$BENCH" ]; then
  cmake -S "$ROOT" -B "$ROOT/build" >/dev/null
  cmake --build "$ROOT/build" -j"$(nproc)" --target engine_bench >/dev/null
fi

LAB_ID=""
cleanup() { [ -n "$LAB_ID" ] && "$LAB" down "$LAB_ID" || true; LAB_ID=""; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

lab_up() {
  local env
  env=$("$LAB" up "$@" --owner $$)
  eval "$(grep -E '^LAB_[A-Z0-9_]+=' <<<"$env" | sed 's/^/export /')"
}

inscan() { ip netns exec "$LAB_SCANNER_NS" "$@"; }
flush() { ip -n "$LAB_SCANNER_NS" neigh flush all; }

# Runs a peer tool in the scanner's namespace; prints its row: hosts found, wall, CPU, memory.
peer() {
  local name=$1; shift
  local out="$TMP/$name.out" tm="$TMP/$name.time"
  flush
  inscan /usr/bin/time -f '%e %U %S %M' -o "$tm" "$@" >"$out" 2>/dev/null || true
  local found
  found=$(grep -oE '192\.0\.2\.[0-9]+' "$out" | sort -u | grep -Fxf "$EXPECT" | wc -l)
  read -r wall user sys mem < <(tail -1 "$tm")
  printf '| %-28s | %5s / %s | %8s s | %7.2f s | %8s KiB |\n' "$name" "$found" "$(wc -l <"$EXPECT")" \
    "$wall" "$(awk -v a="$user" -v b="$sys" 'BEGIN{print a+b}')" "$mem"
}

TMP=$(mktemp -d)
trap 'cleanup; rm -rf "$TMP"' EXIT

if [ -n "$do24" ]; then
  lab_up --extra "$extra"
  EXPECT="$TMP/expect24"
  { cat "$LAB_EXTRA_FILE"
    printf '%s\n' "$LAB_GATEWAY_IP" "$LAB_SCANNER_IP" "$LAB_SERVICES_IP" "$LAB_QUIET_IP" "$LAB_DNS_IP"
  } | sort -u >"$EXPECT"
  echo "== /24 lab: $(wc -l <"$EXPECT") live hosts on $LAB_NETWORK (scanner $LAB_SCANNER_IP)"
  flush
  inscan env ZARVIK_BENCH_NS="$LAB_SCANNER_NS" /usr/bin/time -f '%e %U %S %M' -o "$TMP/engine.time" \
    "$BENCH" --adapter "$LAB_SCANNER_IP" --expect "$EXPECT" $table | tee "$TMP/engine.out"
  echo
  echo "| program                      | live found | wall      | CPU       | peak RSS     |"
  echo "|------------------------------|------------|-----------|-----------|--------------|"
  read -r wall user sys mem <"$TMP/engine.time"
  allfound=$(grep -oE 'all_found_s=[-0-9.]+' "$TMP/engine.out" | cut -d= -f2)
  found=$(grep -oE ' found=[0-9]+' "$TMP/engine.out" | cut -d= -f2)
  round=$(grep -oE 'round1_judged_s=[0-9.]+' "$TMP/engine.out" | cut -d= -f2)
  printf '| %-28s | %5s / %s | %8s s | %7.2f s | %8s KiB |\n' "zarvik engine (all listed)" "$found" \
    "$(wc -l <"$EXPECT")" "$allfound" "$(awk -v a="$user" -v b="$sys" 'BEGIN{print a+b}')" "$mem"
  printf '| %-28s |            | %8s s |           |              |\n' "zarvik engine (whole round)" "$round"
  peer "nmap -sn -n" nmap -sn -n "$LAB_NETWORK"
  [ -z "$nmapdns" ] || peer "nmap -sn" nmap -sn "$LAB_NETWORK"
  peer "arp-scan -I lan0 -l" arp-scan -I lan0 -l
  peer "fping -a -q -g" fping -a -q -g "$LAB_NETWORK"
  echo "(engine CPU and peak RSS: whole process up to the round's judgement, incl. start-up)"
  cleanup
fi

if [ -n "$do16" ]; then
  lab_up --wide "$wide"
  EXPECT="$TMP/expect16"
  { cat "$LAB_WIDE_FILE"; echo "$LAB_WIDE_IP"; } | sort -u >"$EXPECT"
  echo
  echo "== /16 lab: $(wc -l <"$EXPECT") live hosts on $LAB_WIDE_NETWORK (scanner $LAB_WIDE_IP)"
  flush
  inscan env ZARVIK_BENCH_NS="$LAB_SCANNER_NS" \
    "$BENCH" --adapter "$LAB_WIDE_IP" --expect "$EXPECT" $table
  cleanup
fi

if [ -n "$do20" ]; then
  lab_up --answer-all
  EXPECT="$TMP/expect20"
  for b in $(seq 0 15); do for h in $(seq 0 255); do echo "198.18.$b.$h"; done; done |
    sed -e '1d' -e '$d' >"$EXPECT"  # every host address of the /20, the scanner's included
  echo
  echo "== /20 lab, one machine answering for every address: $(wc -l <"$EXPECT") hosts on $LAB_ALL_NETWORK (scanner $LAB_ALL_IP)"
  flush
  inscan env ZARVIK_BENCH_NS="$LAB_SCANNER_NS" \
    "$BENCH" --adapter "$LAB_ALL_IP" --expect "$EXPECT" --until-named 30 --after 4 $table
  if [ "$tasklimit" -gt 0 ]; then
    echo
    echo "== /20 lab, one round as nobody under a task limit of $tasklimit"
    flush
    inscan env ZARVIK_BENCH_NS="$LAB_SCANNER_NS" \
      "$BENCH" --adapter "$LAB_ALL_IP" --expect "$EXPECT" --task-limit "$tasklimit" \
      --give-up "$giveup" $table
  fi
  cleanup
fi
