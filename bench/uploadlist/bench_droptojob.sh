#!/bin/sh
# bench_droptojob.sh BUILD [PAIRS] [DROPS]
#
# vns_bench_droptojob window (drop on the main window, tab 1 shown) and core
# (AddSubmitFiles without the window) in turn, PAIRS times (default 5), each
# process with DROPS timed drops (default 3) after its warm-up. Prints each
# pair's medians and min / median / max of both and of their ratio
# window / core.
set -eu
BUILD=${1:?usage: bench_droptojob.sh BUILD [PAIRS] [DROPS]}
PAIRS=${2:-5}
DROPS=${3:-3}
TOOL=$BUILD/bench/bin/vns_bench_droptojob
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
n=0
while [ $n -lt "$PAIRS" ]; do
  for mode in window core; do
    "$TOOL" "$mode" --drops "$DROPS" > "$WORK/$mode.$n"
  done
  n=$((n + 1))
done
/usr/bin/python3 - "$WORK" "$PAIRS" <<'PY'
import os, statistics, sys
work, pairs = sys.argv[1], int(sys.argv[2])
def drops(name):
    return [int(l.split()[1]) for l in open(os.path.join(work, name)) if l.startswith("drop-to-job ")]
def fig(xs, f="%.0f"):
    return " / ".join(f % x for x in (min(xs), statistics.median(xs), max(xs)))
window, core = [], []
for n in range(pairs):
    w, c = drops("window.%d" % n), drops("core.%d" % n)
    window.append(statistics.median(w))
    core.append(statistics.median(c))
    print("pair %d: window %s ms, core %s ms (medians %.0f / %.0f)" % (n + 1, w, c, window[-1], core[-1]))
print("drop to job with tab 1 shown (ms): %s" % fig(window))
print("AddSubmitFiles without the window (ms): %s" % fig(core))
print("ratio window / core: %s (target 1.05)" % fig([w / c for w, c in zip(window, core)], "%.3f"))
PY
