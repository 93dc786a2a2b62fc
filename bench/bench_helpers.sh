# Shared by the transfer benchmarks, sourced after bench/ruxo/bench_common.sh
# (they add to its PIDS). Before sourcing set WORK and, for the shaped link,
# TAG (a name of this run); BUILD (the build folder) before calling.
#
# The shaped link: three network namespaces, the client NS_C (10.77.0.1) and
# the server NS_S (10.77.0.2), each joined by a veth pair to a middle
# namespace NS_M where tbf holds both directions to RATE_MBIT and
# ruxo_bench_bridge carries the frames across, adding half the delay each way
# and dropping the given share of frames in each direction. Every protocol
# crosses the same bridge. Nothing outside the three namespaces is touched;
# shaped_link_down removes them.
#
# The file-transfer service: driven through filetransfer_tool of BUILD.
# IN_CLIENT and IN_SERVER may name a command prefix that runs a program on the
# client's or the server's side (ip netns exec ...); both are empty on
# loopback.

RATE_MBIT=${RATE_MBIT:-100}
NS_C=${TAG:-}c
NS_S=${TAG:-}s
NS_M=${TAG:-}m
CLIENT_IP=10.77.0.1
SERVER_IP=10.77.0.2

shaped_link_down() {
  for ns in "$NS_C" "$NS_S" "$NS_M"; do ip netns del "$ns" 2>/dev/null || true; done
}

# Waits (bounded) for a line matching $2 in the file $1.
wait_line() {
  for _ in $(seq 1 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no line '$2' in $1" >&2
  return 1
}

shaped_link_up() {
  [ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
  command -v ethtool > /dev/null || { echo "needs ethtool (scripts/install-deps.sh)" >&2; exit 1; }
  for ns in "$NS_C" "$NS_S" "$NS_M"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip link add c0 netns "$NS_C" type veth peer name c1 netns "$NS_M"
  ip link add s0 netns "$NS_S" type veth peer name s1 netns "$NS_M"
  ip -n "$NS_C" addr add "$CLIENT_IP/24" dev c0
  ip -n "$NS_S" addr add "$SERVER_IP/24" dev s0
  for pair in "$NS_C c0" "$NS_S s0" "$NS_M c1" "$NS_M s1"; do
    set -- $pair
    # The bridge copies whole frames: no offloaded checksums or segments.
    ip netns exec "$1" ethtool -K "$2" tx off rx off tso off gso off gro off > /dev/null 2>&1 || true
    ip -n "$1" link set "$2" up
  done
  for dev in c1 s1; do
    ip netns exec "$NS_M" tc qdisc add dev "$dev" root tbf rate "${RATE_MBIT}mbit" burst 64kb latency 100ms
  done
  # Fixed neighbour entries: address resolution would cross the lossy bridge,
  # and one lost request costs the first case of a run the kernel's retry, a
  # second later.
  ip -n "$NS_C" neigh replace "$SERVER_IP" dev c0 nud permanent \
    lladdr "$(ip -n "$NS_S" -br link show s0 | awk '{print $3}')"
  ip -n "$NS_S" neigh replace "$CLIENT_IP" dev s0 nud permanent \
    lladdr "$(ip -n "$NS_C" -br link show c0 | awk '{print $3}')"
}

# Starts the bridge with an added round trip of $1 ms and $2 percent loss
# each way; $3 is its loss seed (the other direction takes the next number).
# The output goes to $4. With TRACE_DIR set, the bridge traces every UDP
# frame into TRACE_DIR/d$1-l$2-s$3.txt (see bench/ruxo/trace_timeline.py),
# whose name TRACE_FILE then holds.
shaped_bridge_start() {
  local trace=()
  TRACE_FILE=
  if [ -n "${TRACE_DIR:-}" ]; then
    TRACE_FILE=$TRACE_DIR/d$1-l$2-s$3.txt
    rm -f "$TRACE_FILE.runs"
    trace=(--trace "$TRACE_FILE")
  fi
  ip netns exec "$NS_M" "$BUILD/bench/ruxo/ruxo_bench_bridge" --a c1 --b s1 --delay-ms "$1" --loss "$2" --seed "$3" \
    "${trace[@]}" > "$4" 2>&1 &
  BRIDGE_PID=$!
  PIDS+=("$BRIDGE_PID")
  wait_line "$4" ready
}

shaped_bridge_stop() {
  kill "$BRIDGE_PID"
  wait "$BRIDGE_PID" 2>/dev/null || true
  unset 'PIDS[-1]'
}

# For each added round trip and loss of DELAY_LIST and LOSS_LIST: ROUNDS
# rounds, each over a bridge of its own that runs every case named after $1
# through run_case (which prints a figure), one case after the other, so that
# a busy spell of the machine spreads over all of them instead of spoiling
# one; then per case and shape "RESULT <case> delay=D loss=L min= median= max=".
# Every bridge and round has a loss seed of its own counted from $1, the same
# from one run of the script to the next; the bridge takes it for one
# direction and the next number for the other.
#
# SHAPE_LIST, when set, names the shapes as "delay/loss" pairs instead of
# every delay with every loss. When one of the cases is REFERENCE_CASE, each
# round also prints the other cases' figures as ratios to it
# ("# round R ... ratio CASE=X ..."), and each shape a RATIO line with their
# min, median and max over the rounds.
shaped_rounds() {
  local seed=$1 delay loss round case figure shape shapes=() ratios ref
  shift
  if [ -n "${SHAPE_LIST+set}" ] && [ "${#SHAPE_LIST[@]}" -gt 0 ]; then
    shapes=("${SHAPE_LIST[@]}")
  else
    for delay in "${DELAY_LIST[@]}"; do
      for loss in "${LOSS_LIST[@]}"; do shapes+=("$delay/$loss"); done
    done
  fi
  for shape in "${shapes[@]}"; do
    delay=${shape%/*}
    loss=${shape#*/}
    local -A figures=() shares=()
    for round in $(seq 1 "$ROUNDS"); do
      seed=$((seed + 2))
      shaped_bridge_start "$delay" "$loss" "$seed" "$WORK/bridge.out"
      local -A this=()
      for case in "$@"; do
        figure=$(run_case "$case")
        this[$case]=$figure
        figures[$case]="${figures[$case]:-} $figure"
        echo "# round $round delay=$delay loss=$loss $case $figure (load $(cut -d' ' -f1 /proc/loadavg))"
      done
      shaped_bridge_stop
      ref=${REFERENCE_CASE:-}
      if [ -n "$ref" ] && [ -n "${this[$ref]:-}" ]; then
        ratios=
        for case in "$@"; do
          [ "$case" = "$ref" ] && continue
          ratios+=" ${case#*=}=$(ratio "${this[$case]}" "${this[$ref]}")"
          shares[$case]="${shares[$case]:-} $(ratio "${this[$case]}" "${this[$ref]}")"
        done
        echo "# round $round delay=$delay loss=$loss ratio to ${ref#*=}:$ratios"
      fi
      unset this
    done
    for case in "$@"; do
      echo "RESULT $case delay=$delay loss=$loss $(printf '%s\n' ${figures[$case]} | summary)"
    done
    for case in "$@"; do
      [ -n "${shares[$case]:-}" ] || continue
      echo "RATIO $case/${REFERENCE_CASE#*=} delay=$delay loss=$loss $(printf '%s\n' ${shares[$case]} | summary)"
    done
    unset figures shares
  done
}

# Goodput of BYTES in NS nanoseconds as a fraction of the link rate.
link_fraction() {
  awk -v bytes="$1" -v ns="$2" -v rate="$RATE_MBIT" 'BEGIN { printf "%.2f", bytes * 8 / (ns / 1e9) / (rate * 1e6) }'
}

# min, median and max of the numbers on stdin, one a line.
summary() {
  sort -n | awk '{ v[NR] = $1 } END { printf "min=%s median=%s max=%s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

SRC=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
PY=/usr/bin/python3
USER_NAME=bench
PASSWORD=pw-bench
IN_CLIENT=${IN_CLIENT:-}
IN_SERVER=${IN_SERVER:-}

# The render-farm service on the client's side, with the bench account and
# the extra state given as JSON members in $1 (e.g. the sub-centre list).
service_start_farm() {
  printf '{"accounts":[{"username":"%s","password":"%s"}]%s}' "$USER_NAME" "$PASSWORD" "${1:+,$1}" \
    > "$WORK/seed.json"
  $IN_CLIENT $PY "$SRC/tests/support/farm/vns_farm_service.py" --seed "$WORK/seed.json" > "$WORK/farm.out" 2>&1 &
  PIDS+=($!)
  wait_line "$WORK/farm.out" VNS_FARM_SERVICE
  FARM=$(sed -n 's/^VNS_FARM_SERVICE //p' "$WORK/farm.out")
}

# pyftpdlib on the server's side at address $1, serving $WORK/ftp; sets
# FTP_PORT.
service_start_ftp() {
  mkdir -p "$WORK/ftp"
  FTP_PORT=$($IN_SERVER $PY -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' "$1")
  $IN_SERVER $PY -m pyftpdlib -i "$1" -p "$FTP_PORT" -w -d "$WORK/ftp" -u "$USER_NAME" -P "$PASSWORD" \
    > "$WORK/ftp.log" 2>&1 &
  PIDS+=($!)
  wait_line "$WORK/ftp.log" "starting FTP server"
}

# A program folder of our own in $WORK/prog: the built one linked, its main
# INI ours, pointing at the farm and at the FTP server $1 (host:port); extra
# lines for it in $2.
service_program_folder() {
  cp -al "$BUILD/bin" "$WORK/prog"
  rm -f "$WORK/prog/Conf/com.vns.zqclient.ini" "$WORK/prog/Data/com.vns.users.ini"
  printf '[vns.general]\napplication=Zoduda\n%s\n[vns.web]\nqnsappkey=VNZQ\nqnsserver=%s/quillnest\nauthserver=%s/auth\n\n[vns.web.s1]\nserver=%s\nqns=%s/quillnest\nftpserver=%s\n' \
    "${2:-}" "$FARM" "$FARM" "$FARM" "$FARM" "$1" > "$WORK/prog/Conf/com.vns.zqclient.ini"
  echo "$PASSWORD" > "$WORK/password"
}

# The users file: the server chosen, then the given INI text.
service_users() {
  printf '[vns.general]\ncurrentserver=s1\nversion=1.0\n\n%s' "$1" > "$WORK/prog/Data/com.vns.users.ini"
}

# FTP with $1 workers each way.
service_ftp_workers() {
  service_users "$(printf '[vns.ftp]\nmaxupload=%s\nmaxdownload=%s\n' "$1" "$1")"
}

# One run of the tool with transfer type $1 (0 FTP, 1 RUXO) and the rest as
# its arguments, TOOL_ENV (NAME=VALUE ...) in its environment; prints the
# seconds it reports, or nothing when it failed.
service_tool() {
  local type=$1
  shift
  $IN_CLIENT env ${TOOL_ENV:-} "$BUILD/tests/bin/filetransfer_tool" --program-folder "$WORK/prog" --user "$USER_NAME" --password-file "$WORK/password" \
    --type "$type" --timeout "${TOOL_TIMEOUT_S:-7200}" "$@" 2>> "$WORK/tool.err" | sed -n "s/.*failed=0 .*seconds=//p"
}

# $2 files of 20 to 64 KiB in 20 folders of 3 sub-folders below $1, the same
# from one run to the next.
make_small_files() {
  $PY - "$1" "$2" << 'PYEOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 20), "s%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(rnd.randint(20 * 1024, 64 * 1024)))
PYEOF
}

make_big_file() {
  head -c $(($2 * 1024 * 1024)) /dev/urandom > "$1"
}

# Reads "--name value" pairs into the variables that the table $1
# ("name=VARIABLE ...") names; anything else shows the script's header
# comment and ends it.
bench_options() {
  local table=$1 entry var
  shift
  while [ $# -gt 0 ]; do
    var=
    for entry in $table; do
      if [ "--${entry%%=*}" = "$1" ]; then var=${entry#*=}; fi
    done
    if [ -z "$var" ] || [ $# -lt 2 ]; then
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
      exit 2
    fi
    printf -v "$var" '%s' "$2"
    shift 2
  done
}

# a / b with two decimals; 0 when b is 0 or empty.
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { printf "%.2f", b + 0 ? a / b : 0 }'; }
# a / b with one decimal (a rate); 0 when b is 0 or empty.
rate() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { printf "%.1f", b + 0 ? a / b : 0 }'; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
