#!/usr/bin/env python3
"""Timeline of one upload from a trace of ruxo_bench_bridge (--trace FILE).

    bench/ruxo/trace_timeline.py TRACE [--data-from ab|ba]

The data goes from --a to --b ("ab", the default: the client's side to the
server's in the shaped-link benchmarks). Prints, in milliseconds from the
first handshake packet: every handshake, shutdown and keep-alive packet and
every data packet shorter than a full one (the session's own messages), each
marked DROP when the bridge dropped it; then the data phase (first and last
full packet, last new packet) and its packets: those sent once, those the
bridge dropped on their first way, resends a drop made necessary and resends
of a packet that had already passed (sent twice for nothing).
"""
import sys

CONTROL_NAMES = {0: "handshake", 1: "keep-alive", 2: "ack", 3: "loss report", 5: "shutdown", 6: "ack2",
                 7: "drop request", 0x7FFF: "command"}
SHOWN = {0, 1, 5, 7}
FULL = 1400  # payload bytes of a full data packet, at least


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    data_way = argv[3] if len(argv) > 3 and argv[2] == "--data-from" else "ab"
    start = None
    passed = set()
    first_sent = {}
    needed = spurious = lost_first = 0
    first_full = last_full = last_new = None
    counts = {}
    for line in open(argv[1]):
        fields = line.split()
        if len(fields) < 6:
            continue
        when, way, kept, size = int(fields[0]), fields[1], fields[2] == "KEPT", int(fields[3])
        word = int(fields[4], 16)
        extra = int(fields[5], 16)
        if size < 16:
            continue
        if start is None:
            start = when
        ms = (when - start) / 1000.0
        mark = "" if kept else " DROP"
        if word >> 31:
            kind = (word >> 16) & 0x7FFF
            key = (way, CONTROL_NAMES.get(kind, str(kind)), kept)
            counts[key] = counts.get(key, 0) + 1
            if kind in SHOWN:
                print(f"{ms:9.1f} {way} {CONTROL_NAMES.get(kind, kind)}{mark}")
            continue
        if way != data_way or size - 16 < FULL:
            print(f"{ms:9.1f} {way} message {extra & 0x1FFFFFFF}, {size - 16} bytes{mark}")
            continue
        if first_full is None:
            first_full = ms
        last_full = ms
        if word not in first_sent:
            first_sent[word] = ms
            last_new = ms
            lost_first += 0 if kept else 1
        elif word in passed:
            spurious += 1
        else:
            needed += 1
        if kept:
            passed.add(word)
    if first_full is None:
        print("no full data packets")
        return 1
    print(f"data: first full packet {first_full:.1f}, last new {last_new:.1f}, last full {last_full:.1f} "
          f"(new data for {last_new - first_full:.1f} ms)")
    print(f"data packets: {len(first_sent)} sent, {lost_first} dropped on their first way, "
          f"{needed} resends needed, {spurious} resends of a packet already through")
    for (way, name, kept), count in sorted(counts.items()):
        print(f"control {way} {name}{'' if kept else ' dropped'}: {count}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
