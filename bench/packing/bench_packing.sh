#!/bin/sh
# bench_packing.sh BUILD [WORK]
#
# The scene parser (ass_refs) on generated Arnold scene files of about 250 MB
# and 1 GB (100,000 references to 1,000 files per GB) beside grep -cE over
# the same warm file, plain and gzip-made; and the string search (find_string)
# on the same text beside grep -oE | wc -l, on all cores and on two pool
# threads. Prints seconds, MB/s, their ratios and peak resident sizes.
set -eu
BUILD=${1:?usage: bench_packing.sh BUILD [WORK]}
WORK=${2:-/tmp/vns_bench_packing}
TOOLS=$BUILD/tests/bin
mkdir -p "$WORK/prog" "$WORK/tex"
[ -e "$WORK/prog/7z" ] || ln -s /usr/bin/7z "$WORK/prog/7z"

# gen FILE MB: filler node lines, one reference every ~10 KB to one of
# 1,000 texture files.
gen() { /usr/bin/python3 "$(dirname "$0")/gen_scene.py" "$1" "$2" "$WORK/tex"; }

now() { date +%s.%N; }
secs() { echo "$2 - $1" | bc -l; }
rate() { echo "scale=1; $1 / 1048576 / $2" | bc -l; }
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }

PATTERN='^[[:space:]]*(filename|dso|G_assetsPath|G_middlePath)'
gen "$WORK/scene_1g.ass" 1024
gen "$WORK/scene_250m.ass" 256
gen "$WORK/text_450m.ass" 450
[ -s "$WORK/scene_1g.ass.gz" ] || gzip -1 -c "$WORK/scene_1g.ass" > "$WORK/scene_1g.ass.gz"
SIZE=$(stat -c %s "$WORK/scene_1g.ass")
cat "$WORK/scene_1g.ass" > /dev/null

echo "== scene parser, $SIZE bytes"
# GNU grep stops at the first match when its output is /dev/null: a file.
t0=$(now); grep -cE "$PATTERN" "$WORK/scene_1g.ass" > "$WORK/count.txt"; t1=$(now)
g=$(secs "$t0" "$t1")
t0=$(now); "$TOOLS/ass_refs" --mode 2 --program-folder "$WORK/prog" "$WORK/scene_1g.ass" > "$WORK/refs.txt"; t1=$(now)
p=$(secs "$t0" "$t1")
echo "grep -cE: ${g}s $(rate "$SIZE" "$g") MB/s; parser: ${p}s $(rate "$SIZE" "$p") MB/s; parser/grep throughput $(echo "scale=2; $g / $p" | bc -l)"
echo "found $(grep -c '^found' "$WORK/refs.txt"), missing $(grep -c '^missing' "$WORK/refs.txt" || true)"
SMALL=$(stat -c %s "$WORK/scene_250m.ass")
t0=$(now); QT_LOGGING_RULES="vns.assparser.debug=true" "$TOOLS/ass_refs" --program-folder "$WORK/prog" "$WORK/scene_250m.ass" > /dev/null 2>&1; t1=$(now)
d=$(secs "$t0" "$t1")
echo "debug output on, $SMALL bytes: ${d}s $(rate "$SMALL" "$d") MB/s"

echo "== .ass.gz"
t0=$(now); gzip -dc "$WORK/scene_1g.ass.gz" | grep -cE "$PATTERN" > "$WORK/count.txt"; t1=$(now)
g=$(secs "$t0" "$t1")
t0=$(now); "$TOOLS/ass_refs" --program-folder "$WORK/prog" "$WORK/scene_1g.ass.gz" > /dev/null; t1=$(now)
p=$(secs "$t0" "$t1")
echo "gzip -dc | grep -cE: ${g}s; parser (7z unpack + parse): ${p}s; parser/grep throughput $(echo "scale=2; $g / $p" | bc -l)"

echo "== parser peak RSS (kB): 250 MB $(rss "$TOOLS/ass_refs" --program-folder "$WORK/prog" "$WORK/scene_250m.ass"), 1 GB $(rss "$TOOLS/ass_refs" --program-folder "$WORK/prog" "$WORK/scene_1g.ass")"

echo "== string search, $SIZE bytes"
t0=$(now); n=$(grep -oE 't[0-9]{4}\.tx' "$WORK/scene_1g.ass" | wc -l); t1=$(now)
g=$(secs "$t0" "$t1")
t0=$(now); m=$("$TOOLS/find_string" --count "$WORK/scene_1g.ass" '(t[0-9]{4}\.tx)'); t1=$(now)
f=$(secs "$t0" "$t1")
t0=$(now); m2=$("$TOOLS/find_string" --threads 2 --count "$WORK/scene_1g.ass" '(t[0-9]{4}\.tx)'); t1=$(now)
f2=$(secs "$t0" "$t1")
echo "grep -oE | wc -l: $n in ${g}s $(rate "$SIZE" "$g") MB/s"
echo "find_string, all cores: $m in ${f}s $(rate "$SIZE" "$f") MB/s, search/grep throughput $(echo "scale=2; $g / $f" | bc -l)"
echo "find_string, 2 threads: $m2 in ${f2}s $(rate "$SIZE" "$f2") MB/s, search/grep throughput $(echo "scale=2; $g / $f2" | bc -l)"
echo "== search peak RSS (kB): 450 MB $(rss "$TOOLS/find_string" --count "$WORK/text_450m.ass" '(t[0-9]{4}\.tx)'), 1 GB $(rss "$TOOLS/find_string" --count "$WORK/scene_1g.ass" '(t[0-9]{4}\.tx)')"
