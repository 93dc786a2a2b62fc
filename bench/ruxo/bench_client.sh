#!/usr/bin/env bash
# The RUXO client library on loopback: many small files through RuxoClient
# (ruxo_transfer --engine client upload-folder) with upload limits 1, 2 and
# 5, against one tar stream of the same tree through plain UDT; and one large
# file through RuxoClient against the direct upload of ruxo_transfer.
#
#   bench/ruxo/bench_client.sh [BUILD_DIR] [FILES] [FILE_KB] [LARGE_MB]
#
# The tar figure is the time to write the archive plus the time to send it.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
FILES=${2:-2000}
FILE_KB=${3:-64}
LARGE_MB=${4:-1024}
BIN=$BUILD/bin
BENCH=$BUILD/bench/ruxo
WORK=$(mktemp -d /tmp/ruxo-client-bench.XXXXXX)
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

mkdir -p "$WORK/mount/ruxo/b" "$WORK/client/tree" "$WORK/recv"
for i in $(seq 1 "$FILES"); do
  d="$WORK/client/tree/d$((i % 20))"
  mkdir -p "$d"
  head -c $((FILE_KB * 1024)) /dev/urandom > "$d/f$i"
done
head -c $((LARGE_MB * 1024 * 1024)) /dev/urandom > "$WORK/client/large.bin"
LARGE_BYTES=$(stat -c %s "$WORK/client/large.bin")

(cd "$WORK" && exec "$BIN/ruxo_server_host" --listen 127.0.0.1:0 --mount "$WORK/mount" > host.out 2> host.err) &
PIDS+=($!)
PORT=$(port_of "$WORK/host.out")
COMMON=(--server "127.0.0.1:$PORT" --root /b --log "$WORK/client.log")

echo "small files: $FILES of $FILE_KB KiB"
for limit in 1 2 5; do
  rm -rf "$WORK/mount/ruxo/b/up$limit"
  start=$(now_ns)
  (cd "$WORK/client" && "$BIN/ruxo_transfer" --engine client --limit "$limit" "${COMMON[@]}" \
     upload-folder tree "up$limit" > /dev/null 2> "$WORK/client.err")
  ns=$(( $(now_ns) - start ))
  awk -v n="$FILES" -v ns="$ns" -v l="$limit" \
    'BEGIN { printf "  RuxoClient, limit %d: %.2f s, %.0f files/s, %.2f ms per file\n", l, ns / 1e9, n / (ns / 1e9), ns / 1e6 / n }'
done

rm -f "$WORK/recv/tree.tar" "$WORK/recv.out"
"$BENCH/ruxo_bench_copy" udt-recv --listen 127.0.0.1:0 --out "$WORK/recv/tree.tar" > "$WORK/recv.out" &
receiver=$!
rport=$(port_of "$WORK/recv.out")
start=$(now_ns)
tar -C "$WORK/client" -cf "$WORK/tree.tar" tree
"$BENCH/ruxo_bench_copy" udt-send --to "127.0.0.1:$rport" --file "$WORK/tree.tar" > /dev/null
ns=$(( $(now_ns) - start ))
wait "$receiver"
awk -v n="$FILES" -v ns="$ns" \
  'BEGIN { printf "  tar stream over plain UDT: %.2f s, %.0f files/s, %.2f ms per file\n", ns / 1e9, n / (ns / 1e9), ns / 1e6 / n }'

echo "one file of $LARGE_MB MiB"
for engine in direct client; do
  rm -rf "$WORK/mount/ruxo/b/large-$engine"
  start=$(now_ns)
  (cd "$WORK/client" && "$BIN/ruxo_transfer" --engine "$engine" "${COMMON[@]}" \
     upload large.bin "large-$engine" > /dev/null 2> "$WORK/client.err")
  ns=$(( $(now_ns) - start ))
  awk -v b="$LARGE_BYTES" -v ns="$ns" -v e="$engine" \
    'BEGIN { printf "  %-6s: %.2f s, %.1f MB/s\n", e, ns / 1e9, b / 1e6 / (ns / 1e9) }'
done
