#!/usr/bin/env bash
# The file-transfer service over a shaped link, as a fraction of the link
# rate: one big file and many small files uploaded by FTP (1 and 3 workers)
# and by RUXO (fair and fixed), at each added round trip and loss asked for.
# The servers (pyftpdlib, the RUXO server host) run in the server's
# namespace, the render-farm service and filetransfer_tool in the client's.
#
#   sudo bench/filetransfer/bench_shaped.sh [--build DIR] [--modes LIST] [--delay-ms LIST]
#                                           [--loss LIST] [--size-mb N] [--files N]
#                                           [--rounds N] [--limit-s S]
#
#   --build     the build folder (default build)
#   --modes     comma-separated, of ftp1, ftp3, ftp1-bbr, ruxo-fair, ruxo-fixed
#               (default all of them); ftp1 and ftp3 send over TCP CUBIC,
#               ftp1-bbr over BBR, chosen in the client's namespace only
#   --delay-ms  added round trips in ms, comma-separated (default 0,50)
#   --loss      loss in percent of the frames each way, comma-separated (default 0,1)
#   --size-mb   the big file (default 256)
#   --files     the small files, 20 to 64 KiB each (default 500)
#   --rounds    runs of each mode per link shape (default 1)
#   --limit-s   a run that takes longer counts as 0 (default 600)
#
# Every round starts a bridge with a loss seed of its own and runs the modes
# one after the other. One line per mode, payload and shape:
#
#   RESULT mode=M payload=big|small delay=D loss=L min=A median=B max=C
#
# with the goodput of its rounds as fractions of the link rate.
set -euo pipefail

BUILD_ARG=build
MODES=ftp1,ftp3,ftp1-bbr,ruxo-fair,ruxo-fixed
DELAYS=0,50
LOSSES=0,1
SIZE_MB=256
FILES=500
ROUNDS=1
LIMIT_S=600
RATE_MBIT=100
TAG=ft$$
WORK=$(mktemp -d /tmp/ft-shaped.XXXXXX)
chmod 755 "$WORK"
cleanup_extra() { shaped_link_down; }
source "$(dirname "${BASH_SOURCE[0]}")/../ruxo/bench_common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../bench_helpers.sh"
bench_options "build=BUILD_ARG modes=MODES delay-ms=DELAYS loss=LOSSES size-mb=SIZE_MB files=FILES rounds=ROUNDS
  limit-s=LIMIT_S" "$@"
IFS=, read -r -a MODE_LIST <<< "$MODES"
IFS=, read -r -a DELAY_LIST <<< "$DELAYS"
IFS=, read -r -a LOSS_LIST <<< "$LOSSES"
for mode in "${MODE_LIST[@]}"; do
  case $mode in
    ftp1 | ftp3 | ftp1-bbr | ruxo-fair | ruxo-fixed) ;;
    *) echo "unknown mode $mode" >&2; bench_options "" --help ;;
  esac
done

BUILD=$(cd "$BUILD_ARG" && pwd)
shaped_link_up
IN_CLIENT="ip netns exec $NS_C"
IN_SERVER="ip netns exec $NS_S"
TOOL_TIMEOUT_S=$LIMIT_S
RUXO_APP=zq-bench

mkdir -p "$WORK/mount/ruxo"
(cd "$WORK" && exec $IN_SERVER "$BUILD/bin/ruxo_server_host" --listen "$SERVER_IP:0" --mount "$WORK/mount" \
  --app "$RUXO_APP:ruxo" > host.out 2> host.err) &
PIDS+=($!)
HOST_PORT=$(port_of "$WORK/host.out")
service_start_farm "$(printf '"subcenters":[{"id":1,"qns":"{base}/quillnest/","udtServer":[{"ip":"%s","port":%s}]}]' \
  "$SERVER_IP" "$HOST_PORT")"
service_start_ftp "$SERVER_IP"
service_program_folder "$SERVER_IP:$FTP_PORT" "$(printf 'ruxoapp=%s\n\n[vns.ruxo]\nmss=1500\n' "$RUXO_APP")"

make_small_files "$WORK/small" "$FILES"
make_big_file "$WORK/big.bin" "$SIZE_MB"
BIG_BYTES=$(stat -c %s "$WORK/big.bin")
SMALL_BYTES=$(find "$WORK/small" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')

# The congestion control of the tool's TCP sockets, set per socket.
congestion() { TOOL_ENV="LD_PRELOAD=$BUILD/bench/filetransfer/libvns_bench_tcpcc.so VNS_BENCH_TCP_CC=$1"; }

# Uploads $2 (big or small) in mode $1; prints the goodput as a fraction of
# the link rate, 0 when the run failed or passed the limit.
run=0
run_mode() {
  local mode=$1 payload=$2 type=0 src dest bytes seconds
  run=$((run + 1))
  case $mode in
    ftp1 | ftp1-bbr) service_ftp_workers 1 ;;
    ftp3) service_ftp_workers 3 ;;
    ruxo-fair) service_users "$(printf '[vns.ruxo]\nuploadmode=0\nuploadtargetrate=0\n')"; type=1 ;;
    # 1.08 times the packet interval of 12500 KB/s: about 95 Mbit/s of 1500-byte packets.
    ruxo-fixed) service_users "$(printf '[vns.ruxo]\nuploadmode=1\nuploadtargetrate=12500\n')"; type=1 ;;
  esac
  if [ "$mode" = ftp1-bbr ]; then congestion bbr; else congestion cubic; fi
  if [ "$payload" = big ]; then src=$WORK/big.bin; bytes=$BIG_BYTES; else src=$WORK/small; bytes=$SMALL_BYTES; fi
  if [ "$payload" = big ]; then dest=/r$run/big.bin; else dest=/r$run; fi
  # The tool gives up by itself after the limit and then reports no time.
  : > "$WORK/tool.err"
  seconds=$(service_tool "$type" upload "$src" "$dest")
  rm -rf "$WORK/ftp/r$run" "$WORK/mount/ruxo"/*/r$run
  grep -m1 -a "^vns_bench_tcpcc:" "$WORK/tool.err" >&2 || true
  if [ -z "$seconds" ]; then
    echo "$mode $payload: failed or passed ${LIMIT_S} s, counted as 0:" >&2
    grep -a "failed\|allowed\|root path\|did not\|reply" "$WORK/tool.err" | tail -3 >&2
    echo "0.00"
    return
  fi
  awk -v bytes="$bytes" -v s="$seconds" -v rate="$RATE_MBIT" 'BEGIN { printf "%.3f", bytes * 8 / s / (rate * 1e6) }'
}

printf "# shaped link: %d Mbit/s tbf, %d MiB and %d small files up, %d rounds, goodput / link rate; %d cores, load %s\n" \
  "$RATE_MBIT" "$SIZE_MB" "$FILES" "$ROUNDS" "$(nproc)" "$(loadavg)"
run_case() {
  set -- $1
  run_mode "${1#mode=}" "${2#payload=}"
}
CASES=()
for payload in big small; do
  for mode in "${MODE_LIST[@]}"; do CASES+=("mode=$mode payload=$payload"); done
done
shaped_rounds 2000 "${CASES[@]}"
