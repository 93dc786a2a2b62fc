#!/usr/bin/env bash
# RUXO on loopback against plain UDT (sendfile and recvfile through the same
# transport library, UDT's stock control) and a plain TCP copy: the same file,
# the same packet size (1500 bytes), the median of several rounds, each of
# which runs every variant once.
#
#   bench/ruxo/bench_loopback.sh [BUILD_DIR] [SIZE_MB] [RUNS]
#
# Every figure is the wall time of the sending side's command, from its start
# until the receiver has the whole file (RUXO: the server's answer after the
# rename; the plain copies: the receiver's one-byte acknowledgement).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_MB=${2:-512}
RUNS=${3:-3}
BIN=$BUILD/bin
BENCH=$BUILD/bench/ruxo
WORK=$(mktemp -d /tmp/ruxo-bench.XXXXXX)
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

mkdir -p "$WORK/mount/ruxo/b/in" "$WORK/client" "$WORK/recv"
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$WORK/client/f.bin"
cp "$WORK/client/f.bin" "$WORK/mount/ruxo/b/in/f.bin"
BYTES=$(stat -c %s "$WORK/client/f.bin")

(cd "$WORK" && exec "$BIN/ruxo_server_host" --listen 127.0.0.1:0 --mount "$WORK/mount" > host.out 2> host.err) &
PIDS+=($!)
HOST_PORT=$(port_of "$WORK/host.out")
RUXO=(--server "127.0.0.1:$HOST_PORT" --root /b --log "$WORK/client.log")

run_ruxo_upload() {
  local start end
  start=$(now_ns)
  (cd "$WORK/client" && "$BIN/ruxo_transfer" "${RUXO[@]}" --replace upload f.bin up > /dev/null 2>&1)
  end=$(now_ns)
  mbps "$BYTES" $((end - start))
}

run_ruxo_download() {
  local start end
  rm -rf "$WORK/client/dl"
  start=$(now_ns)
  (cd "$WORK/client" && "$BIN/ruxo_transfer" "${RUXO[@]}" download in/f.bin dl > /dev/null 2>&1)
  end=$(now_ns)
  mbps "$BYTES" $((end - start))
}

run_plain() {
  local kind=$1 start end receiver port
  rm -f "$WORK/recv/f.bin" "$WORK/recv.out"
  "$BENCH/ruxo_bench_copy" "$kind-recv" --listen 127.0.0.1:0 --out "$WORK/recv/f.bin" > "$WORK/recv.out" &
  receiver=$!
  port=$(port_of "$WORK/recv.out")
  start=$(now_ns)
  "$BENCH/ruxo_bench_copy" "$kind-send" --to "127.0.0.1:$port" --file "$WORK/client/f.bin" > /dev/null
  end=$(now_ns)
  wait "$receiver"
  mbps "$BYTES" $((end - start))
}

# The variants take turns in every round, so that a busy spell of the machine
# spreads over all of them instead of spoiling one.
VARIANTS=(ruxo_upload ruxo_download udt tcp)
declare -A FIGURES RESULTS
for _ in $(seq 1 "$RUNS"); do
  for variant in "${VARIANTS[@]}"; do
    case $variant in
      ruxo_upload) figure=$(run_ruxo_upload) ;;
      ruxo_download) figure=$(run_ruxo_download) ;;
      udt) figure=$(run_plain udt) ;;
      tcp) figure=$(run_plain tcp) ;;
    esac
    FIGURES[$variant]="${FIGURES[$variant]:-} $figure"
  done
done
for variant in "${VARIANTS[@]}"; do
  RESULTS[$variant]=$(printf '%s\n' ${FIGURES[$variant]} | median)
  echo "$variant:${FIGURES[$variant]} MB/s (median ${RESULTS[$variant]})"
done

awk -v up="${RESULTS[ruxo_upload]}" -v down="${RESULTS[ruxo_download]}" -v udt="${RESULTS[udt]}" -v tcp="${RESULTS[tcp]}" \
    -v size="$SIZE_MB" 'BEGIN {
  printf "\nloopback, %d MiB, packet size 1500, median MB/s\n", size
  printf "  RUXO upload    %8.1f  (%.0f%% of plain UDT)\n", up, 100 * up / udt
  printf "  RUXO download  %8.1f  (%.0f%% of plain UDT)\n", down, 100 * down / udt
  printf "  plain UDT      %8.1f\n", udt
  printf "  TCP            %8.1f\n", tcp
}'
