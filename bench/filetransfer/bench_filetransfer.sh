#!/usr/bin/env bash
# The file-transfer service by FTP through filetransfer_tool, against lftp
# and curl on the same loopback FTP server (pyftpdlib):
#   1. many small files (20 to 64 KiB in 20 nested folders) up with 3 and
#      with 1 worker, against "lftp mirror -R --parallel=3" (then 1);
#   2. one big file up and down, against curl -T and curl -o.
#
#   bench/filetransfer/bench_filetransfer.sh BUILD_DIR [FILES] [BIG_MIB] [ROUNDS] [WORKERS]
# (defaults 2000 files, 1024 MiB, 3 rounds, workers "3,1"; a BIG_MIB of 0
# leaves the big file out). Needs lftp, curl and python3-pyftpdlib
# (scripts/install-deps.sh).
#
# Each round runs every case once, the service and its peer one after the
# other, so that a busy spell of a shared machine spreads over both. One line
# per case:
#
#   RESULT case=C service=min/median/max peer=min/median/max share=S
#
# in files/s or MiB/s; the share is the service's median over the peer's.
# For the small files each round also prints the CPU seconds the FTP server
# and the client spent on each run, the server's CPU milliseconds per file
# and the seconds the server waited for a core (pyftpdlib serves every
# session on one thread, so on a busy machine that wait paces both clients):
#
#   CPU case=C service=SERVER/CLIENT peer=SERVER/CLIENT ms/file=S/P server-wait=S/P
#
# ftp_server_cost.py beside this script splits the server's CPU per file by
# the command lines each client sends for a file.
set -euo pipefail

BUILD=$(realpath "${1:?usage: $0 BUILD_DIR [FILES] [BIG_MIB] [ROUNDS]}")
FILES=${2:-2000}
BIG_MIB=${3:-1024}
ROUNDS=${4:-3}
IFS=, read -r -a WORKER_LIST <<< "${5:-3,1}"
WORK=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/../ruxo/bench_common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../bench_helpers.sh"

service_start_farm
service_start_ftp 127.0.0.1
FTP_PID=${PIDS[-1]}
service_program_folder "127.0.0.1:$FTP_PORT"
LFTP=(lftp -u "$USER_NAME,$PASSWORD" -p "$FTP_PORT")

make_small_files "$WORK/small" "$FILES"
[ "$BIG_MIB" -eq 0 ] || make_big_file "$WORK/big.bin" "$BIG_MIB"
printf "# %d small files (%d MB), %d MiB big file, %d rounds; %d cores, load %s\n" \
  "$FILES" "$(du -sm "$WORK/small" | cut -f1)" "$BIG_MIB" "$ROUNDS" "$(nproc)" "$(loadavg)"

# Seconds a command takes, or nothing when it fails.
timed() {
  local start end
  start=$(now_ns)
  "$@" > /dev/null 2>> "$WORK/peer.err" || return 0
  end=$(now_ns)
  seconds $((end - start))
}

# CPU seconds (user + system) of the FTP server so far, and of this
# script's waited-for children so far (the clients).
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$FTP_PID/stat"; }
# The children's CPU seconds in the output of times in the file $1 (times
# itself must run in this shell: in a subshell it counts the subshell's).
client_cpu() {
  tail -1 "$1" | awk '{ for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%.2f", s }'
}
# Seconds the FTP server so far spent runnable but waiting for a core.
server_wait() { awk '{ printf "%.2f", $2 / 1e9 }' "/proc/$FTP_PID/schedstat"; }
# Runs a command, keeping in CPU the server's and the clients' CPU seconds
# it cost (SERVER/CLIENT) and in WAIT the seconds the server waited for a
# core meanwhile; prints what the command prints.
with_cpu() {
  local s0 w0 out
  s0=$(server_cpu)
  w0=$(server_wait)
  times > "$WORK/times0"
  out=$("$@")
  times > "$WORK/times1"
  CPU="$(awk -v a="$(server_cpu)" -v b="$s0" 'BEGIN { printf "%.2f", a - b }')/$(awk -v a="$(client_cpu "$WORK/times1")" -v b="$(client_cpu "$WORK/times0")" 'BEGIN { printf "%.2f", a - b }')"
  WAIT=$(awk -v a="$(server_wait)" -v b="$w0" 'BEGIN { printf "%.2f", a - b }')
  echo "$out"
}
per_file() { awk -v c="${1%/*}" -v n="$2" 'BEGIN { printf "%.2f", c * 1000 / n }'; }

declare -A SERVICE=() PEER=()
record() { # case, service seconds, peer seconds, amount
  local s p
  s=$(rate "$4" "$2")
  p=$(rate "$4" "$3")
  SERVICE[$1]="${SERVICE[$1]:-} $s"
  PEER[$1]="${PEER[$1]:-} $p"
  echo "# round $round $1 service $s peer $p (load $(cut -d' ' -f1 /proc/loadavg))"
}

for round in $(seq 1 "$ROUNDS"); do
  for n in "${WORKER_LIST[@]}"; do
    service_ftp_workers "$n"
    with_cpu service_tool 0 upload "$WORK/small" "/tool$round-$n" > "$WORK/t_tool"
    cpu_tool=$CPU wait_tool=$WAIT
    with_cpu timed "${LFTP[@]}" -e "set ftp:passive-mode on; mirror -R --parallel=$n $WORK/small /lftp$round-$n; quit" \
      127.0.0.1 > "$WORK/t_lftp"
    cpu_lftp=$CPU wait_lftp=$WAIT
    record "small-workers=$n" "$(cat "$WORK/t_tool")" "$(cat "$WORK/t_lftp")" "$FILES"
    echo "CPU case=small-workers=$n service=$cpu_tool peer=$cpu_lftp ms/file=$(per_file "$cpu_tool" "$FILES")/$(per_file "$cpu_lftp" "$FILES") server-wait=$wait_tool/$wait_lftp"
  done

  if [ "$BIG_MIB" -eq 0 ]; then
    rm -rf "$WORK/ftp"/*
    continue
  fi
  service_ftp_workers 1
  t_up=$(service_tool 0 upload "$WORK/big.bin" "/tool_big.bin")
  t_cup=$(timed curl -sS -T "$WORK/big.bin" "ftp://$USER_NAME:$PASSWORD@127.0.0.1:$FTP_PORT/curl_big.bin")
  record big-up "$t_up" "$t_cup" "$BIG_MIB"
  rm -f "$WORK/back_tool.bin" "$WORK/back_curl.bin"
  t_down=$(service_tool 0 download /tool_big.bin "$WORK/back_tool.bin")
  t_cdown=$(timed curl -sS -o "$WORK/back_curl.bin" "ftp://$USER_NAME:$PASSWORD@127.0.0.1:$FTP_PORT/curl_big.bin")
  record big-down "$t_down" "$t_cdown" "$BIG_MIB"
  cmp -s "$WORK/big.bin" "$WORK/back_tool.bin" || echo "# round $round: the big file came back different" >&2
  rm -rf "$WORK/ftp"/*
done

CASE_LIST=("${WORKER_LIST[@]/#/small-workers=}")
[ "$BIG_MIB" -eq 0 ] || CASE_LIST+=(big-up big-down)
for c in "${CASE_LIST[@]}"; do
  s=$(printf '%s\n' ${SERVICE[$c]} | summary)
  p=$(printf '%s\n' ${PEER[$c]} | summary)
  sm=$(printf '%s\n' ${SERVICE[$c]} | median)
  pm=$(printf '%s\n' ${PEER[$c]} | median)
  echo "RESULT case=$c service=${s// /,} peer=${p// /,} share=$(ratio "$sm" "$pm")"
done
echo "# load at the end $(loadavg)"
