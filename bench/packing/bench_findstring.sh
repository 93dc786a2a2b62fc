#!/bin/sh
# bench_findstring.sh [-n ROUNDS] [-w WORK] [-t] FIND_STRING [FIND_STRING ...]
#
# The file string search (the find_string tool of a build, tests/bin/
# find_string; several builds' tools may be given, each is measured in every
# round) beside grep -oE PATTERN | wc -l on the same warm files:
#   - a 1 GiB ASCII scene file, pattern (t[0-9]{4}\.tx);
#   - a 256 MiB UTF-8 scene file whose names and folders hold two- to
#     four-byte characters, pattern (纹理_[0-9]{3}/t.x[0-9]{4}\.tx), under
#     C.UTF-8 for both.
# Each round runs grep, then each tool on all cores, grep again, then each
# tool on one pool thread, so every ratio is taken against a grep run beside
# it. Prints, per file and tool, the counts (which must equal grep's) and
# min / median / max of the throughput ratio tool / grep, on all cores and
# on one, with the median minor / major page faults of each process as
# /usr/bin/time counts them; with -t also the faults taken as traps, as
# perf counts them (perf's start then adds to every time, grep's too): a
# page the kernel fills ahead of its first read counts as a minor fault but
# takes no trap, and where a trap is dear (a virtual machine) the traps are
# what the faults cost.
set -eu
ROUNDS=5
WORK=/tmp/vns_bench_findstring
PERF=
while getopts n:w:t opt; do
  case $opt in
    n) ROUNDS=$OPTARG ;;
    w) WORK=$OPTARG ;;
    t) PERF=perf ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: bench_findstring.sh [-n ROUNDS] [-w WORK] [-t] FIND_STRING [FIND_STRING ...]" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$WORK"
/usr/bin/python3 "$HERE/gen_scene.py" "$WORK/scene_1g.ass" 1024 "$WORK/tex"
/usr/bin/python3 "$HERE/gen_scene.py" "$WORK/scene_utf8.ass" 256 "$WORK/tex" --utf8

now() { date +%s.%N; }
# spread FILE: min / median / max of the numbers in FILE, one a line.
spread() {
  sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
# median FILE COLUMN: the median of the numbers in that column of FILE.
median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%d", v[int((NR + 1) / 2)] }'
}
# faults NAME: the median minor / major faults of the runs counted as NAME,
# and their traps where perf counted them.
faults() {
  printf '%s / %s' "$(median "$WORK/faults_$1" 1)" "$(median "$WORK/faults_$1" 2)"
  [ -s "$WORK/traps_$1" ] && printf ', %s traps' "$(median "$WORK/traps_$1" 1)"
  return 0
}
# counted NAME CMD...: runs CMD, its minor and major page faults appended to
# $WORK/faults_NAME, its traps (with perf) to $WORK/traps_NAME.
counted() {
  fname=$1
  shift
  if [ -n "$PERF" ]; then
    perf stat -x, -e page-faults -o "$WORK/perf.out" /usr/bin/time -f '%R %F' -a -o "$WORK/faults_$fname" "$@"
    sed -n 's/^\([0-9]*\),.*page-faults.*/\1/p' "$WORK/perf.out" >> "$WORK/traps_$fname"
  else
    /usr/bin/time -f '%R %F' -a -o "$WORK/faults_$fname" "$@"
  fi
}

# run_file NAME FILE GREP_PATTERN PATTERN
run_file() {
  name=$1 file=$2 gpat=$3 pat=$4
  shift 4
  cat "$file" > /dev/null
  rm -f "$WORK"/ratio_* "$WORK"/count_* "$WORK"/faults_* "$WORK"/traps_*
  r=1
  while [ "$r" -le "$ROUNDS" ]; do
    for threads in all one; do
      t0=$(now); n=$(counted grep grep -oE "$gpat" "$file" | wc -l); t1=$(now)
      g=$(echo "$t1 - $t0" | bc -l)
      echo "$n" >> "$WORK/count_grep"
      i=0
      for tool in "$@"; do
        i=$((i + 1))
        if [ "$threads" = one ]; then opt="--threads 1"; else opt=""; fi
        # shellcheck disable=SC2086
        t0=$(now); m=$(counted "${i}_$threads" "$tool" $opt --count "$file" "$pat" 2>/dev/null); t1=$(now)
        f=$(echo "$t1 - $t0" | bc -l)
        echo "$m" >> "$WORK/count_${i}_$threads"
        echo "$g / $f" | bc -l >> "$WORK/ratio_${i}_$threads"
      done
    done
    r=$((r + 1))
  done
  echo "== $name: $(stat -c %s "$file") bytes, $ROUNDS rounds; grep -oE | wc -l found $(sort -u "$WORK/count_grep" | tr '\n' ' ')(page faults $(faults grep))"
  i=0
  for tool in "$@"; do
    i=$((i + 1))
    for threads in all one; do
      counts=$(sort -u "$WORK/count_${i}_$threads" | tr '\n' ' ')
      same=equal; [ "$counts" = "$(sort -u "$WORK/count_grep" | tr '\n' ' ')" ] || same=DIFFERENT
      echo "  $tool, $threads cores: throughput / grep $(spread "$WORK/ratio_${i}_$threads") (min / median / max), found $counts($same), page faults $(faults "${i}_$threads")"
    done
  done
}

run_file "ASCII scene" "$WORK/scene_1g.ass" 't[0-9]{4}\.tx' '(t[0-9]{4}\.tx)' "$@"
export LC_ALL=C.UTF-8
run_file "UTF-8 scene" "$WORK/scene_utf8.ass" '纹理_[0-9]{3}/t.x[0-9]{4}\.tx' '(纹理_[0-9]{3}/t.x[0-9]{4}\.tx)' "$@"
