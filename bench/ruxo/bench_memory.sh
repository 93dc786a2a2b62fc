#!/usr/bin/env bash
# The server host's memory while many clients move small files, and how much
# of it the C library's allocator merely keeps: ROUNDS rounds in which CLIENTS
# clients at once upload FILES files between them (ruxo_transfer, one task and
# one connection per file, as many sessions and session threads), with the
# host's resident size and allocator figures after each round; then, with the
# host idle, the same after malloc_trim(0), and the leak check when the host
# was built with the address sanitizer.
#
#   bench/ruxo/bench_memory.sh [BUILD_DIR] [FILES] [CLIENTS] [ROUNDS] [FILE_KB]
#
# MALLOC_ARENA_MAX and ASAN_OPTIONS in the environment reach the host.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
FILES=${2:-1000}
CLIENTS=${3:-50}
ROUNDS=${4:-3}
FILE_KB=${5:-64}
BIN=$BUILD/bin
SHIM=$BUILD/bench/ruxo/libruxo_bench_malloc.so
WORK=$(mktemp -d /tmp/ruxo-memory-bench.XXXXXX)
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

mkdir -p "$WORK/mount/ruxo/b" "$WORK/client"
for i in $(seq 1 "$FILES"); do head -c $((FILE_KB * 1024)) /dev/urandom > "$WORK/client/f$i"; done
mkfifo "$WORK/malloc.fifo"
touch "$WORK/malloc.out"

# A sanitizer runtime must come first; the shim only needs to be there.
preload=$SHIM
if ldd "$BIN/ruxo_server_host" | grep -q libasan; then
  preload="$(ldd "$BIN/ruxo_server_host" | awk '/libasan/ {print $3}'):$SHIM"
fi
(cd "$WORK" && RUXO_BENCH_MALLOC_FIFO="$WORK/malloc.fifo" RUXO_BENCH_MALLOC_OUT="$WORK/malloc.out" \
   LD_PRELOAD="$preload" exec "$BIN/ruxo_server_host" --listen 127.0.0.1:0 --mount "$WORK/mount" \
   > host.out 2> host.err) &
HOST=$!
PIDS+=("$HOST")
PORT=$(port_of "$WORK/host.out")

# Sends a command to the shim and prints its answer (bounded).
ask() {
  local before
  before=$(wc -l < "$WORK/malloc.out")
  timeout 10 sh -c "echo $1 > '$WORK/malloc.fifo'"
  for _ in $(seq 1 600); do
    if [ "$(wc -l < "$WORK/malloc.out")" -gt "$before" ]; then
      tail -n 1 "$WORK/malloc.out"
      return 0
    fi
    sleep 0.1
  done
  echo "no answer to $1" >&2
  return 1
}

# Client c uploads files c, c + CLIENTS, ... one run each.
client() {
  local c=$1 i
  for ((i = c; i <= FILES; i += CLIENTS)); do
    (cd "$WORK/client" && timeout 120 "$BIN/ruxo_transfer" --server "127.0.0.1:$PORT" --root /b \
       --log "$WORK/client$c.log" upload "f$i" "r$ROUND" > /dev/null 2>> "$WORK/client.err") || echo "f$i failed" >&2
  done
}

echo "$FILES files of $FILE_KB KiB by $CLIENTS clients per round, MALLOC_ARENA_MAX=${MALLOC_ARENA_MAX:-unset}"
echo "  start:   $(ask stats)"
for ROUND in $(seq 1 "$ROUNDS"); do
  start=$(now_ns)
  pids=()
  for c in $(seq 1 "$CLIENTS"); do client "$c" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid"; done
  ns=$(( $(now_ns) - start ))
  moved=$(find "$WORK/mount/ruxo/b/r$ROUND" -type f | wc -l)
  echo "  round $ROUND ($moved files, $(seconds "$ns") s): $(ask stats)"
  rm -rf "$WORK/mount/ruxo/b/r$ROUND"
done
# Every session has ended when the host has closed as many connections as it
# accepted.
for _ in $(seq 1 300); do
  [ "$(grep -c '^closed socket=' "$WORK/host.out")" -ge "$((FILES * ROUNDS))" ] && break
  sleep 0.1
done
echo "  closed:  $(ask stats)"
# The transport frees a closed connection a few seconds later, on its own
# collector's round.
sleep 5
echo "  idle:    $(ask stats)"
echo "  $(ask trim)"
echo "  trimmed: $(ask stats)"
if grep -q libasan <<< "$preload"; then
  echo "  $(ask leaks) (report, if any, on the host's standard error:)"
  grep -A12 'ERROR: LeakSanitizer' "$WORK/host.err" | head -60 || true
  grep 'SUMMARY' "$WORK/host.err" || true
fi
