#!/usr/bin/env bash
# Goodput over a shaped link, as a fraction of the link rate: RUXO uploads in
# the "fixed", "default" and "ruxo_ccc1" modes, plain UDT and TCP with BBR and
# with CUBIC, at each added round trip and loss asked for.
#
#   sudo bench/ruxo/bench_shaped.sh [--build DIR] [--modes LIST] [--delay-ms LIST]
#                                   [--loss LIST] [--shapes LIST] [--fixed-mbit R]
#                                   [--size-mb N] [--rounds N] [--limit-s S]
#                                   [--seed N] [--trace-dir DIR]
#
#   --build     the build folder (default build)
#   --modes     comma-separated, of fixed, default, ruxo_ccc1, udt, tcp-bbr,
#               tcp-cubic (default all of them)
#   --delay-ms  added round trips in ms, comma-separated (default 0,50)
#   --loss      loss in percent of the frames each way, comma-separated (default 0,1)
#   --shapes    link shapes as delay/loss pairs, comma-separated, in place of
#               every delay with every loss (e.g. 0/0,50/1,150/2)
#   --fixed-mbit  the data rate the fixed mode is set to (default 96: the link
#               carries at most 96.17 Mbit/s of UDT data, 1456 bytes in each
#               1514-byte frame, and the rest keeps tbf's queue draining; at
#               95 the data alone took 0.95 of the link's time)
#   --size-mb   the file uploaded (default 64)
#   --rounds    runs of each mode per link shape (default 3)
#   --limit-s   a run that takes longer counts as 0 (default 300)
#   --seed      the first loss seed (default 1000; see below): runs of two
#               builds with the same seed meet the same run of drop decisions
#   --trace-dir the bridge of each round traces every UDP frame into a file
#               of DIR named after the shape and seed, and each RUXO run adds
#               its start and end (wall clock, ns) to the file's .runs beside
#               it; with one RUXO mode (say --modes fixed,tcp-bbr),
#               bench/ruxo/trace_timeline.py prints the run's timeline and
#               where its time went
#
# For each link shape, every round starts a bridge with a loss seed of its own
# and runs the modes one after the other, so that a busy spell of the machine
# spreads over all modes instead of spoiling one. One line per mode and shape:
#
#   RESULT mode=M delay=D loss=L min=A median=B max=C
#
# with the goodput of its rounds as fractions of the link rate. Each RUXO run
# also prints (as a comment) its sender thread's CPU time and run-queue wait,
# and every run the frames the link's queue dropped on the way to the server
# (a sender faster than the link loses the difference there). With tcp-bbr
# among the modes, each round also prints every other mode's goodput as a
# ratio to BBR's in that round, and each shape one line per mode:
#
#   RATIO mode=M/tcp-bbr delay=D loss=L min=A median=B max=C
#
# Three network namespaces of its own: the client (10.77.0.1) and the server
# (10.77.0.2), each joined by a veth pair to a middle namespace where tbf holds
# both directions to 100 Mbit/s and ruxo_bench_bridge carries the frames
# across, adding half the delay each way and dropping the given share of
# frames in each direction. Every protocol crosses the same bridge. The
# namespaces go when the script ends; no other address is touched.
set -euo pipefail

BUILD_ARG=build
MODES=fixed,default,ruxo_ccc1,udt,tcp-bbr,tcp-cubic
DELAYS=0,50
LOSSES=0,1
SHAPES=
FIXED_MBIT=96
SIZE_MB=64
ROUNDS=3
LIMIT_S=300
SEED=1000
TRACE_DIR=
usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --build) BUILD_ARG=$2 ;;
    --modes) MODES=$2 ;;
    --delay-ms) DELAYS=$2 ;;
    --loss) LOSSES=$2 ;;
    --shapes) SHAPES=$2 ;;
    --fixed-mbit) FIXED_MBIT=$2 ;;
    --size-mb) SIZE_MB=$2 ;;
    --rounds) ROUNDS=$2 ;;
    --limit-s) LIMIT_S=$2 ;;
    --seed) SEED=$2 ;;
    --trace-dir) TRACE_DIR=$(mkdir -p "$2" && cd "$2" && pwd) ;;
    *) usage ;;
  esac
  shift 2
done
IFS=, read -r -a MODE_LIST <<< "$MODES"
IFS=, read -r -a DELAY_LIST <<< "$DELAYS"
IFS=, read -r -a LOSS_LIST <<< "$LOSSES"
SHAPE_LIST=()
[ -z "$SHAPES" ] || IFS=, read -r -a SHAPE_LIST <<< "$SHAPES"
for shape in "${SHAPE_LIST[@]}"; do
  [[ $shape =~ ^[0-9]+/[0-9.]+$ ]] || { echo "a shape is DELAY_MS/LOSS_PERCENT, not $shape" >&2; usage; }
done
for mode in "${MODE_LIST[@]}"; do
  case $mode in
    fixed | default | ruxo_ccc1 | udt | tcp-bbr | tcp-cubic) ;;
    *) echo "unknown mode $mode" >&2; usage ;;
  esac
done

BUILD=$(cd "$BUILD_ARG" && pwd)
BIN=$BUILD/bin
BENCH=$BUILD/bench/ruxo
RATE_MBIT=100
TAG=rx$$
WORK=$(mktemp -d /tmp/ruxo-shaped.XXXXXX)
cleanup_extra() { shaped_link_down; }
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../bench_helpers.sh"

shaped_link_up

mkdir -p "$WORK/mount/ruxo/b/in" "$WORK/client" "$WORK/recv"
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$WORK/client/f.bin"
BYTES=$(stat -c %s "$WORK/client/f.bin")

(cd "$WORK" && exec ip netns exec "$NS_S" "$BIN/ruxo_server_host" --listen $SERVER_IP:0 --mount "$WORK/mount" \
  > host.out 2> host.err) &
PIDS+=($!)
HOST_PORT=$(port_of "$WORK/host.out")

# Prints the goodput of one run as a fraction of the link rate; a run that
# failed or did not finish within the limit counts as 0.
fraction() {
  local start=$1 end=$2 status=$3
  if [ "$status" -ne 0 ]; then
    echo "run failed or passed ${LIMIT_S} s (status $status): counted as 0" >&2
    echo "0.00"
    return
  fi
  link_fraction "$BYTES" $((end - start))
}

# Follows the client's threads while the process $1 runs and prints, on
# standard error, the CPU time and the time spent runnable but waiting for a
# core (the scheduler's run-queue delay) of its busiest thread, the UDT
# sender: on a shared machine that wait, not the link, is what slows a paced
# user-space sender.
sched_watch() {
  local pid=$1 task line busiest=0 waited=0 child
  local -A seen=()
  while kill -0 "$pid" 2> /dev/null; do
    child=
    # The file ends without a newline: read fails but keeps what it read.
    { read -r child < "/proc/$pid/task/$pid/children"; } 2> /dev/null || true
    [ -n "$child" ] || { sleep 0.1; continue; }
    for task in /proc/${child%% *}/task/*; do
      { read -r line < "$task/schedstat"; } 2> /dev/null || continue
      seen[${task##*/}]=$line
    done
    sleep 0.1
  done
  for line in "${seen[@]}"; do
    set -- $line
    if [ "$1" -gt "$busiest" ]; then busiest=$1; waited=$2; fi
  done
  awk -v c="$busiest" -v w="$waited" 'BEGIN { printf "# sender thread: cpu %.2f s, waited for a core %.2f s\n", c / 1e9, w / 1e9 }' >&2
}

# Frames tbf has dropped so far on the way to the server (s1's queue): a
# sender above the link's rate loses its excess there, on top of the
# bridge's drops.
queue_drops() {
  ip netns exec "$NS_M" tc -s qdisc show dev s1 | awk '/dropped/ { gsub(",", ""); print $7; exit }'
}

# Prints, on standard error, the frames dropped at the queue since $1.
report_drops() {
  echo "# dropped at the link's queue: $(($(queue_drops) - $1)) frames" >&2
}

run_ruxo() {
  local mode_args=("$@") start end status=0 client watcher drops
  # Each round lands a new file, as the TCP receiver writes a new one:
  # replacing the last round's would add the filesystem's flush of the new
  # file's data at the rename over the old (ext4's auto_da_alloc, about 45 ms
  # for 64 MiB here), which a first upload does not pay.
  rm -f "$WORK/mount/ruxo/b/up/f.bin"
  drops=$(queue_drops)
  start=$(now_ns)
  (cd "$WORK/client" && exec timeout "$LIMIT_S" ip netns exec "$NS_C" "$BIN/ruxo_transfer" \
    --server "$SERVER_IP:$HOST_PORT" --root /b --replace "${mode_args[@]}" upload f.bin up > /dev/null 2>&1) &
  client=$!
  # Beside the run: the watch looks every 100 ms, and the run ends when the
  # client does, not at the watch's next look.
  sched_watch "$client" &
  watcher=$!
  wait "$client" || status=$?
  end=$(now_ns)
  wait "$watcher"
  [ -z "${TRACE_FILE:-}" ] || echo "run $start $end" >> "$TRACE_FILE.runs"
  report_drops "$drops"
  fraction "$start" "$end" "$status"
}

run_plain() {
  local kind=$1 start end receiver port status=0 drops
  shift
  drops=$(queue_drops)
  rm -f "$WORK/recv/f.bin" "$WORK/recv.out"
  ip netns exec "$NS_S" "$BENCH/ruxo_bench_copy" "$kind-recv" --listen $SERVER_IP:0 --out "$WORK/recv/f.bin" "$@" \
    > "$WORK/recv.out" 2>&1 &
  receiver=$!
  PIDS+=("$receiver")
  port=$(port_of "$WORK/recv.out")
  start=$(now_ns)
  timeout "$LIMIT_S" ip netns exec "$NS_C" "$BENCH/ruxo_bench_copy" "$kind-send" --to "$SERVER_IP:$port" \
    --file "$WORK/client/f.bin" "$@" > /dev/null 2>&1 || status=$?
  end=$(now_ns)
  kill "$receiver" 2>/dev/null || true
  wait "$receiver" 2>/dev/null || true
  unset 'PIDS[-1]'
  report_drops "$drops"
  fraction "$start" "$end" "$status"
}

# The fixed mode at its data rate, its period derived from it, and the
# window setting the client gives the fixed mode: the window itself follows
# the path below that.
FIXED=(--mode fixed --rate "$(awk -v r="$FIXED_MBIT" 'BEGIN { printf "%.0f", r * 1e6 }')" --window 30000)

run_mode() {
  case $1 in
    fixed) run_ruxo "${FIXED[@]}" ;;
    default) run_ruxo --mode default ;;
    ruxo_ccc1) run_ruxo --mode ruxo_ccc1 ;;
    udt) run_plain udt ;;
    tcp-bbr) run_plain tcp --cc bbr ;;
    tcp-cubic) run_plain tcp --cc cubic ;;
  esac
}

printf "# shaped link: %d Mbit/s tbf, %d MiB upload, %d rounds, goodput / link rate; %d cores, load %s\n" \
  "$RATE_MBIT" "$SIZE_MB" "$ROUNDS" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
run_case() { run_mode "${1#mode=}"; }
REFERENCE_CASE=
[[ ,$MODES, == *,tcp-bbr,* ]] && REFERENCE_CASE=mode=tcp-bbr
[[ $SEED =~ ^[0-9]+$ ]] || { echo "a seed is a number, not $SEED" >&2; usage; }
shaped_rounds "$SEED" "${MODE_LIST[@]/#/mode=}"
