#!/usr/bin/env bash
# The start to the filled panel as the host pays it: one start per process,
# so that what a process loads once (libraries, plugins) is paid every time.
# Two builds' plugin folders take turns with this build's benchmark.
#   bench/zqclient/bench_fresh_start.sh BEFORE/bin AFTER/bin [pairs]
# Prints one line per start (ms): the whole start, the portal's Init and
# CreateInstance, the first user-information reply after Init began (the web
# client sends it with its first pending-request tick after its start), the
# bare form and the bare form with curl's sign-in.
set -euo pipefail
cd "$(dirname "$0")/../.."
BENCH=${BENCH:-build/bench/bin/vns_bench_zqclient}
BEFORE=$1
AFTER=$2
PAIRS=${3:-6}
field() { echo "$1" | grep "$2" | awk "{print \$$3}"; }
for ((i = 1; i <= PAIRS; ++i)); do
  for side in before after; do
    bin=$BEFORE
    [ "$side" = after ] && bin=$AFTER
    r=$(VNS_BUILD_BIN=$bin timeout 120 "$BENCH" 1 1 10 2>/dev/null)
    echo "$side load=$(cut -d' ' -f1 /proc/loadavg) start=$(field "$r" "start to the filled" 7)" \
      "init=$(field "$r" "portal Init" NF) create=$(field "$r" "CreateInstance" NF)" \
      "userinfo=$(field "$r" "reply after the portal" NF)" \
      "bare=$(field "$r" "of which the bare" 7) bare+curl=$(field "$r" "bare form + curl" 7)"
  done
done
