#!/usr/bin/env bash
# The file-transfer service by FTP through filetransfer_tool, against lftp
# and curl on the same loopback FTP server (pyftpdlib):
#   1. many small files (20 to 64 KiB in 20 nested folders) up with 3 and
#      with 1 worker, against "lftp mirror -R --parallel=3" (then 1);
#   2. one big file up and down, against curl -T and curl -o.
# Prints files/s and MB/s and the service's share of the other tool's figure.
#
#   bench/filetransfer/bench_filetransfer.sh BUILD_DIR [FILES] [BIG_MIB]
# (defaults 2000 files and 1024 MiB). Needs lftp, curl and python3-pyftpdlib.
set -euo pipefail

BUILD=$(realpath "${1:?usage: $0 BUILD_DIR [FILES] [BIG_MIB]}")
FILES=${2:-2000}
BIG_MIB=${3:-1024}
SRC=$(realpath "$(dirname "$0")/../..")
TOOL="$BUILD/tests/bin/filetransfer_tool"
PY=/usr/bin/python3
USER_NAME=bench
PASSWORD=pw-bench

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

now() { date +%s.%N; }
ratio() { $PY -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b if b else 0))" "$1" "$2"; }
rate() { $PY -c "import sys; print('%.1f' % (float(sys.argv[1])/float(sys.argv[2])))" "$1" "$2"; }

# The render-farm service with the account.
printf '{"accounts":[{"username":"%s","password":"%s"}]}' "$USER_NAME" "$PASSWORD" >"$WORK/seed.json"
$PY "$SRC/tests/support/farm/vns_farm_service.py" --seed "$WORK/seed.json" >"$WORK/farm.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do grep -q VNS_FARM_SERVICE "$WORK/farm.out" && break; sleep 0.1; done
FARM=$(sed -n 's/^VNS_FARM_SERVICE //p' "$WORK/farm.out")
[ -n "$FARM" ] || { echo "the farm service did not start" >&2; exit 1; }

# The FTP server.
mkdir -p "$WORK/ftp"
PORT=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
$PY -m pyftpdlib -i 127.0.0.1 -p "$PORT" -w -d "$WORK/ftp" -u "$USER_NAME" -P "$PASSWORD" >"$WORK/ftp.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done

# A program folder of our own: the built one linked, its two INI files ours.
cp -al "$BUILD/bin" "$WORK/prog"
rm -f "$WORK/prog/Conf/com.vns.zqclient.ini" "$WORK/prog/Data/com.vns.users.ini"
printf '[vns.general]\napplication=Zoduda\n\n[vns.web]\nqnsserver=%s\n\n[vns.web.s1]\nserver=%s\nftpserver=127.0.0.1:%s\n' \
  "$FARM" "$FARM" "$PORT" >"$WORK/prog/Conf/com.vns.zqclient.ini"
echo "$PASSWORD" >"$WORK/password"
workers() {
  printf '[vns.general]\ncurrentserver=s1\n\n[vns.ftp]\nmaxupload=%s\nmaxdownload=%s\n' "$1" "$1" \
    >"$WORK/prog/Data/com.vns.users.ini"
}
tool() {
  "$TOOL" --program-folder "$WORK/prog" --user "$USER_NAME" --password-file "$WORK/password" --type 0 \
    --timeout 7200 "$@" 2>"$WORK/tool.err" | sed -n "s/.*seconds=//p"
}

# The small files.
$PY - "$WORK/small" "$FILES" <<'PYEOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 20), "s%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(rnd.randint(20 * 1024, 64 * 1024)))
PYEOF
SMALL_MB=$(du -sm "$WORK/small" | cut -f1)
echo "small files: $FILES files, ${SMALL_MB} MB"
for n in 3 1; do
  workers "$n"
  t_tool=$(tool upload "$WORK/small" "/tool$n")
  t0=$(now)
  lftp -u "$USER_NAME,$PASSWORD" -p "$PORT" -e "set ftp:passive-mode on; mirror -R --parallel=$n $WORK/small /lftp$n; quit" 127.0.0.1 >/dev/null
  t_lftp=$($PY -c "print($(now)-$t0)")
  f_tool=$(rate "$FILES" "$t_tool"); f_lftp=$(rate "$FILES" "$t_lftp")
  echo "workers=$n service ${f_tool} files/s, lftp ${f_lftp} files/s, share $(ratio "$f_tool" "$f_lftp")"
done

# The big file.
workers 3
$PY -c "
import os, sys
with open(sys.argv[1], 'wb') as f:
    for _ in range(int(sys.argv[2])):
        f.write(os.urandom(1 << 20))" "$WORK/big.bin" "$BIG_MIB"
t_up=$(tool upload "$WORK/big.bin" /tool_big.bin)
t0=$(now); curl -s -T "$WORK/big.bin" "ftp://$USER_NAME:$PASSWORD@127.0.0.1:$PORT/curl_big.bin"; t_cup=$($PY -c "print($(now)-$t0)")
t_down=$(tool download /tool_big.bin "$WORK/back_tool.bin")
t0=$(now); curl -s -o "$WORK/back_curl.bin" "ftp://$USER_NAME:$PASSWORD@127.0.0.1:$PORT/curl_big.bin"; t_cdown=$($PY -c "print($(now)-$t0)")
cmp -s "$WORK/big.bin" "$WORK/back_tool.bin" || { echo "the big file came back different" >&2; exit 1; }
up=$(rate "$BIG_MIB" "$t_up"); cup=$(rate "$BIG_MIB" "$t_cup")
down=$(rate "$BIG_MIB" "$t_down"); cdown=$(rate "$BIG_MIB" "$t_cdown")
echo "big file ${BIG_MIB} MiB: up service ${up} MiB/s, curl ${cup} MiB/s, share $(ratio "$up" "$cup")"
echo "big file ${BIG_MIB} MiB: down service ${down} MiB/s, curl ${cdown} MiB/s, share $(ratio "$down" "$cdown")"
