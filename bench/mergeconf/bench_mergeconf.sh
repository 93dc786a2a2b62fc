#!/usr/bin/env bash
# The configuration merger on a users file of 10,000 keys (95 account groups
# of 100 keys, two general keys and 498 transfer keys of which the template
# renames a fifth), against a python3 configparser script doing the same
# merge. Each run starts from the same users file; the two run in turn, a pair
# per round, and the figures are min, median and max of the wall milliseconds
# and of the ratio merger / configparser per pair.
#
# bench/mergeconf/bench_mergeconf.sh [--build DIR] [--rounds N]
set -euo pipefail
SRC=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
BUILD=$SRC/build
ROUNDS=21
source "$SRC/bench/bench_helpers.sh"
bench_options "build=BUILD rounds=ROUNDS" "$@"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/prog/Conf" "$WORK/prog/Data"
cp "$BUILD/bin/vns_mergeconf" "$WORK/prog/"

$PY - "$WORK" << 'PYEOF'
import sys
work = sys.argv[1]
users, conf = [], []
users.append("[vns.general]\ncurrentserver=s1\nversion=1.0\n")
for a in range(95):
    users.append("[vns.account.user%02d]\n" % a + "".join("key%03d=value %d of user%02d\n" % (k, k, a) for k in range(100)))
for g in ("vns.aspera", "vns.ruxo", "vns.ftp"):
    users.append("[%s]\n" % g + "".join("key%03d=%d\n" % (k, k) for k in range(166)))
    # A fifth of the keys renamed in the template: the users file loses the old
    # names and gains the new ones.
    conf.append("[%s]\n" % g + "".join(("renamed%03d=%d\n" if k % 5 == 0 else "key%03d=%d\n") % (k, k * 10) for k in range(166)))
conf.append("[vns.general]\nversion=2.0\n")
open(work + "/users.ini", "w").write("\n".join(users))
open(work + "/prog/Conf/com.vns.users.ini", "w").write("\n".join(conf))
PYEOF
echo "users file: $(grep -c = "$WORK/users.ini") keys, $(stat -c %s "$WORK/users.ini") bytes; $ROUNDS rounds; load $(loadavg)"

now_ns() { date +%s%N; }
run_ms() {
  cp "$WORK/users.ini" "$WORK/prog/Data/com.vns.users.ini"
  local t0 t1
  t0=$(now_ns)
  "$@" > /dev/null 2>&1
  t1=$(now_ns)
  awk -v d=$((t1 - t0)) 'BEGIN { printf "%.1f", d / 1e6 }'
}

ours=() theirs=() ratios=()
run_ms "$WORK/prog/vns_mergeconf" > /dev/null
run_ms "$PY" "$SRC/bench/mergeconf/mergeconf_configparser.py" "$WORK/prog" > /dev/null
for _ in $(seq 1 "$ROUNDS"); do
  a=$(run_ms "$WORK/prog/vns_mergeconf")
  b=$(run_ms "$PY" "$SRC/bench/mergeconf/mergeconf_configparser.py" "$WORK/prog")
  ours+=("$a") theirs+=("$b") ratios+=("$(ratio "$a" "$b")")
done

# Both give the same keys and values.
cp "$WORK/users.ini" "$WORK/prog/Data/com.vns.users.ini"
"$WORK/prog/vns_mergeconf" > /dev/null 2>&1
cp "$WORK/prog/Data/com.vns.users.ini" "$WORK/ours.ini"
cp "$WORK/users.ini" "$WORK/prog/Data/com.vns.users.ini"
"$PY" "$SRC/bench/mergeconf/mergeconf_configparser.py" "$WORK/prog"
same=$($PY - "$WORK/ours.ini" "$WORK/prog/Data/com.vns.users.ini" << 'PYEOF'
import configparser, sys
def keys(path):
    p = configparser.RawConfigParser(interpolation=None)
    p.optionxform = str
    p.read(path, encoding="utf-8")
    return {(s, k): v for s in p.sections() for k, v in p[s].items()}
print("same" if keys(sys.argv[1]) == keys(sys.argv[2]) else "DIFFERENT")
PYEOF
)

echo "merger ms:        $(printf '%s\n' "${ours[@]}" | summary)"
echo "configparser ms:  $(printf '%s\n' "${theirs[@]}" | summary)"
echo "merger / python:  $(printf '%s\n' "${ratios[@]}" | summary)"
echo "results: $same; load $(loadavg)"
