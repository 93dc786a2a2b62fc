#!/bin/sh
# bench_frameranges.sh BUILD [WORK] [RUNS]
#
# frame_ranges --file on 10 MB of parts (one a line: zero-count stepped
# ranges of both forms on a few of the frames, and 1,000 single frames, so
# that the expression is accepted) beside grep -cE with the
# three part patterns on the same warm file; the two in turn RUNS times
# (default 5). Prints each one's seconds and parts per second as
# min / median / max, and the ratio frame_ranges / grep in parts per second
# pair by pair.
set -eu
BUILD=${1:?usage: bench_frameranges.sh BUILD [WORK] [RUNS]}
WORK=${2:-/tmp/vns_bench_frameranges}
RUNS=${3:-5}
TOOL=$BUILD/tests/bin/frame_ranges
mkdir -p "$WORK"
PARTS=$WORK/parts-accepted.txt
if [ ! -s "$PARTS" ]; then
  /usr/bin/python3 - "$PARTS" <<'PY'
import sys
total = 10 * 1024 * 1024
with open(sys.argv[1], "w") as out:
    written = 0
    i = 0
    while written < total:
        if i % 1700 == 0 and i // 1700 < 1000:
            line = "%d\n" % (1000 + i // 1700)
        elif i % 2:
            line = "%d-%dx1\n" % (1000 + i % 9, 1000 + i % 9)
        else:
            line = "%d-%dx1a%d\n" % (1000 + i % 9, 1000 + i % 9, 1 + i % 9)
        out.write(line)
        written += len(line)
        i += 1
PY
fi
NPARTS=$(wc -l < "$PARTS")
PATTERN='^[0-9]{1,4}$|^[0-9]{1,4}-[0-9]{1,4}x[0-9]{1,4}$|^[0-9]{1,4}-[0-9]{1,4}x[0-9]{1,4}a[0-9]{1,4}$'
cat "$PARTS" > /dev/null

"$TOOL" --file "$PARTS" | grep -v '^parts:'
echo "grep matches: $(grep -cE "$PATTERN" "$PARTS") of $NPARTS lines"

now() { date +%s.%N; }
: > "$WORK/times"
n=0
while [ $n -lt "$RUNS" ]; do
  t0=$(now); "$TOOL" --file "$PARTS" > /dev/null || true; t1=$(now)
  # GNU grep stops at the first match when its output is /dev/null: the
  # count goes to a file so that grep reads every line.
  grep -cE "$PATTERN" "$PARTS" > "$WORK/grep.count"; t2=$(now)
  echo "$t0 $t1 $t2" >> "$WORK/times"
  n=$((n + 1))
done
/usr/bin/python3 - "$WORK/times" "$NPARTS" <<'PY'
import sys, statistics
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
n = int(sys.argv[2])
ours = [b - a for a, b, c in rows]
grep = [c - b for a, b, c in rows]
ratio = [g / o for o, g in zip(ours, grep)]
def fig(xs, f="%.3f"):
    return " / ".join(f % x for x in (min(xs), statistics.median(xs), max(xs)))
print("%d parts, %d paired runs; min / median / max" % (n, len(rows)))
print("frame_ranges --file: %s s, %s parts/s" % (fig(ours), fig([n / t for t in ours], "%.0f")))
print("grep -cE:            %s s, %s parts/s" % (fig(grep), fig([n / t for t in grep], "%.0f")))
print("frame_ranges / grep parts per second: %s" % fig(ratio, "%.2f"))
PY
