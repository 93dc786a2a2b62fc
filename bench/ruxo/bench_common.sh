# Shared by the RUXO benchmark scripts, which source it after setting WORK:
# the background processes they start (PIDS) and the work folder go when the
# script ends, and the helpers to read ports and time runs.
# A script with more to undo defines cleanup_extra before sourcing this.

PIDS=()

cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if declare -F cleanup_extra > /dev/null; then cleanup_extra; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits (bounded) for a line "listening PORT" in a file and prints PORT.
port_of() {
  for _ in $(seq 1 100); do
    if grep -q '^listening ' "$1" 2>/dev/null; then
      awk '/^listening /{print $2; exit}' "$1"
      return 0
    fi
    sleep 0.1
  done
  echo "no listening line in $1" >&2
  return 1
}

now_ns() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
mbps() { awk -v bytes="$1" -v ns="$2" 'BEGIN { printf "%.1f", bytes / 1e6 / (ns / 1e9) }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
