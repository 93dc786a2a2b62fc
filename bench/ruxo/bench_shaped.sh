#!/usr/bin/env bash
# Goodput over a shaped link, as a fraction of the link rate: RUXO uploads in
# the "default", "fixed" and "ruxo_ccc1" modes, plain UDT and TCP, at 0 and
# 50 ms of added round trip and 0 and 1% loss.
#
#   sudo bench/ruxo/bench_shaped.sh [BUILD_DIR] [SIZE_MB]
#
# Three network namespaces of its own: the client (10.77.0.1) and the server
# (10.77.0.2), each joined by a veth pair to a middle namespace where tbf holds
# both directions to 100 Mbit/s and ruxo_bench_bridge carries the frames
# across, adding half the delay each way and dropping the given share of
# frames in each direction. Every protocol crosses the same bridge. The
# namespaces go when the script ends; no other address is touched.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_MB=${2:-64}
BIN=$BUILD/bin
BENCH=$BUILD/bench/ruxo
RATE_MBIT=100
LIMIT_S=240
TAG=rx$$
NS_C=${TAG}c
NS_S=${TAG}s
NS_M=${TAG}m
WORK=$(mktemp -d /tmp/ruxo-shaped.XXXXXX)
cleanup_extra() {
  for ns in "$NS_C" "$NS_S" "$NS_M"; do ip netns del "$ns" 2>/dev/null || true; done
}
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
command -v ethtool > /dev/null || { echo "needs ethtool (scripts/install-deps.sh)" >&2; exit 1; }

wait_line() {
  for _ in $(seq 1 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no line '$2' in $1" >&2
  return 1
}

for ns in "$NS_C" "$NS_S" "$NS_M"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip link add c0 netns "$NS_C" type veth peer name c1 netns "$NS_M"
ip link add s0 netns "$NS_S" type veth peer name s1 netns "$NS_M"
ip -n "$NS_C" addr add 10.77.0.1/24 dev c0
ip -n "$NS_S" addr add 10.77.0.2/24 dev s0
for pair in "$NS_C c0" "$NS_S s0" "$NS_M c1" "$NS_M s1"; do
  set -- $pair
  # The bridge copies whole frames: no offloaded checksums or segments.
  ip netns exec "$1" ethtool -K "$2" tx off rx off tso off gso off gro off > /dev/null 2>&1 || true
  ip -n "$1" link set "$2" up
done
for dev in c1 s1; do
  ip netns exec "$NS_M" tc qdisc add dev "$dev" root tbf rate ${RATE_MBIT}mbit burst 64kb latency 100ms
done

mkdir -p "$WORK/mount/ruxo/b/in" "$WORK/client" "$WORK/recv"
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$WORK/client/f.bin"
BYTES=$(stat -c %s "$WORK/client/f.bin")

(cd "$WORK" && exec ip netns exec "$NS_S" "$BIN/ruxo_server_host" --listen 10.77.0.2:0 --mount "$WORK/mount" \
  > host.out 2> host.err) &
PIDS+=($!)
HOST_PORT=$(port_of "$WORK/host.out")

# Prints the goodput of one run as a fraction of the link rate ("-" when it
# did not finish within the limit).
fraction() {
  local start=$1 end=$2 status=$3
  if [ "$status" -ne 0 ]; then echo "-"; return; fi
  awk -v bytes="$BYTES" -v ns=$((end - start)) -v rate=$RATE_MBIT \
    'BEGIN { printf "%.2f", bytes * 8 / (ns / 1e9) / (rate * 1e6) }'
}

run_ruxo() {
  local mode_args=("$@") start end status=0
  start=$(now_ns)
  (cd "$WORK/client" && timeout $LIMIT_S ip netns exec "$NS_C" "$BIN/ruxo_transfer" \
    --server "10.77.0.2:$HOST_PORT" --root /b --replace "${mode_args[@]}" upload f.bin up > /dev/null 2>&1) || status=$?
  end=$(now_ns)
  fraction "$start" "$end" "$status"
}

run_plain() {
  local kind=$1 start end receiver port status=0
  rm -f "$WORK/recv/f.bin" "$WORK/recv.out"
  ip netns exec "$NS_S" "$BENCH/ruxo_bench_copy" "$kind-recv" --listen 10.77.0.2:0 --out "$WORK/recv/f.bin" \
    > "$WORK/recv.out" 2>&1 &
  receiver=$!
  port=$(port_of "$WORK/recv.out")
  start=$(now_ns)
  timeout $LIMIT_S ip netns exec "$NS_C" "$BENCH/ruxo_bench_copy" "$kind-send" --to "10.77.0.2:$port" \
    --file "$WORK/client/f.bin" > /dev/null 2>&1 || status=$?
  end=$(now_ns)
  kill "$receiver" 2>/dev/null || true
  wait "$receiver" 2>/dev/null || true
  fraction "$start" "$end" "$status"
}

# The fixed mode at 125 us a packet (96 Mbit/s of 1500-byte packets) with a
# window above the longest round trip's worth.
FIXED=(--mode fixed --period 125 --window 2000)

printf "\nshaped link, %d Mbit/s tbf, %d MiB upload, goodput / link rate (TCP: %s)\n" "$RATE_MBIT" "$SIZE_MB" \
  "$(ip netns exec "$NS_C" sysctl -n net.ipv4.tcp_congestion_control)"
printf "%-12s %-6s %8s %8s %10s %8s %8s\n" "rtt added" "loss" "default" "fixed" "ruxo_ccc1" "UDT" "TCP"
for delay in 0 50; do
  for loss in 0 1; do
    ip netns exec "$NS_M" "$BENCH/ruxo_bench_bridge" --a c1 --b s1 --delay-ms "$delay" --loss "$loss" \
      > "$WORK/bridge.out" 2>&1 &
    bridge=$!
    PIDS+=("$bridge")
    wait_line "$WORK/bridge.out" ready
    d=$(run_ruxo --mode default)
    f=$(run_ruxo "${FIXED[@]}")
    c=$(run_ruxo --mode ruxo_ccc1)
    u=$(run_plain udt)
    t=$(run_plain tcp)
    printf "%-12s %-6s %8s %8s %10s %8s %8s\n" "${delay} ms" "${loss}%" "$d" "$f" "$c" "$u" "$t"
    kill "$bridge"
    wait "$bridge" 2>/dev/null || true
  done
done
