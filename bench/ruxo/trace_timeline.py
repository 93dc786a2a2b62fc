#!/usr/bin/env python3
"""Timeline of one upload from a trace of ruxo_bench_bridge (--trace FILE).

    bench/ruxo/trace_timeline.py TRACE [--data-from ab|ba] [--rate-mbit R] [--quiet]

The data goes from --a to --b ("ab", the default: the client's side to the
server's in the shaped-link benchmarks). Prints, in milliseconds from the
first handshake packet: every handshake, shutdown and keep-alive packet and
every data packet shorter than a full one (the session's own messages), each
marked DROP when the bridge dropped it (--quiet leaves these lines out); then
the data phase (first and last full packet, last new packet) and its packets:
those sent once, those the bridge dropped on their first way, resends a drop
made necessary and resends of a packet that had already passed (sent twice
for nothing).

Then where the run's time went, one line a step, in milliseconds:

  start     the run's start to the first handshake packet (the client's
            process start; only when bench_shaped.sh left TRACE.runs)
  connect   the handshake, first packet to last
  set-up    the handshake's end to the first full data packet (the
            session's introduction and the file's opening)
  data      the first full data packet to the last new one, split into the
            new packets at the set rate (R Mbit/s of data, 95 unless given),
            the resends among them at the same rate, and the rest: the
            pauses where nothing left (the largest listed)
  tail      the last new data packet to the first acknowledgement that
            covers the whole file
  finish    that acknowledgement to the receiver's next message (the file
            closed and moved into place)
  close     that message to the client's last packet
  exit      the last packet to the run's end (only with TRACE.runs)

and, for comparison, the file's time at the link's data rate (100 Mbit/s of
1514-byte frames carrying 1456 bytes each). The bridge sees each packet on
its way in, before its half of the delay: a step that waits for an answer
includes a round trip.
"""
import os
import sys

CONTROL_NAMES = {0: "handshake", 1: "keep-alive", 2: "ack", 3: "loss report", 5: "shutdown", 6: "ack2",
                 7: "drop request", 0x7FFF: "command"}
SHOWN = {0, 1, 5, 7}
FULL = 1400  # payload bytes of a full data packet, at least
DATA_BYTES = 1456  # in a full packet of UDT's default MSS (1500)
LINK_BPS = 100e6 * DATA_BYTES / 1514
ACK = 2
SEQ_MASK = 0x7FFFFFFF


def seq_after(a, b):
    """Whether sequence number a comes after b (UDT's numbers wrap at 2^31)."""
    return a != b and ((a - b) & SEQ_MASK) < (1 << 30)


def option(argv, name, default):
    if name in argv:
        at = argv.index(name)
        if at + 1 < len(argv):
            return argv[at + 1]
    return default


def read_runs(path):
    """The (start, end) wall-clock times in ns of the runs bench_shaped.sh noted."""
    runs = []
    if os.path.exists(path + ".runs"):
        for line in open(path + ".runs"):
            fields = line.split()
            if len(fields) == 3 and fields[0] == "run":
                runs.append((int(fields[1]), int(fields[2])))
    return runs


def main(argv):
    if len(argv) < 2 or argv[1].startswith("--"):
        print(__doc__, file=sys.stderr)
        return 2
    path = argv[1]
    data_way = option(argv, "--data-from", "ab")
    answer_way = "ba" if data_way == "ab" else "ab"
    rate_bps = float(option(argv, "--rate-mbit", "95")) * 1e6
    quiet = "--quiet" in argv
    clock_ns = None
    start = None
    passed = set()
    first_sent = {}
    needed = spurious = lost_first = 0
    first_full = last_full = last_new = None
    counts = {}
    handshake_end = None
    last_frame = None
    file_bytes = 0
    file_last_seq = None
    resends_in_data = 0
    previous_data = None
    pauses = []
    acks = []  # (ms, next expected) of the receiver's acknowledgements
    answers = []  # ms of the receiver's messages after the data began
    for line in open(path):
        if line.startswith("# clock "):
            clock_ns = int(line.split()[2])
            continue
        fields = line.split()
        if len(fields) < 6:
            continue
        when, way, kept, size = int(fields[0]), fields[1], fields[2] == "KEPT", int(fields[3])
        word = int(fields[4], 16)
        extra = int(fields[5], 16)
        info = int(fields[6], 16) if len(fields) > 6 else None
        if size < 16:
            continue
        if start is None:
            start = when
        ms = (when - start) / 1000.0
        last_frame = ms
        mark = "" if kept else " DROP"
        if word >> 31:
            kind = (word >> 16) & 0x7FFF
            key = (way, CONTROL_NAMES.get(kind, str(kind)), kept)
            counts[key] = counts.get(key, 0) + 1
            if kind == 0 and first_full is None:
                handshake_end = ms
            if kind == ACK and way == answer_way and info is not None and first_full is not None:
                acks.append((ms, info))
            if kind in SHOWN and not quiet:
                print(f"{ms:9.1f} {way} {CONTROL_NAMES.get(kind, kind)}{mark}")
            continue
        payload = size - 16
        if way == answer_way and first_full is not None:
            answers.append(ms)
        if way != data_way or payload < FULL:
            if not quiet:
                print(f"{ms:9.1f} {way} message {extra & 0x1FFFFFFF}, {payload} bytes{mark}")
            # The file's last packet is short too: it comes before the
            # receiver's first answer after the data.
            if way == data_way and first_full is not None and not answers and word not in first_sent:
                first_sent[word] = ms
                last_new = ms
                file_bytes += payload
                file_last_seq = word
                lost_first += 0 if kept else 1
                if kept:
                    passed.add(word)
            continue
        if first_full is None:
            first_full = ms
        if previous_data is not None and not answers:
            pauses.append(ms - previous_data)
        previous_data = ms
        last_full = ms
        if word not in first_sent:
            first_sent[word] = ms
            last_new = ms
            file_bytes += payload
            file_last_seq = word
            lost_first += 0 if kept else 1
        elif word in passed:
            spurious += 1
            resends_in_data += 1
        else:
            needed += 1
            resends_in_data += 1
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

    # Where the time went.
    slot_ms = DATA_BYTES * 8 / rate_bps * 1000.0
    covered = next((ms for ms, expected in acks if seq_after(expected, file_last_seq)), None)
    # The receiver's answer can pass the bridge just before the
    # acknowledgement that covers the file.
    finished = next((ms for ms in answers if covered is not None and ms >= covered), None)
    if covered is not None and finished is None and answers:
        finished = covered = answers[0]
    run = None
    runs = read_runs(path)
    if runs and clock_ns is not None:
        run_start, run_end = runs[-1]
        run = ((run_start - clock_ns) / 1e6 - start / 1000.0, (run_end - clock_ns) / 1e6 - start / 1000.0)
    steps = []
    if run:
        steps.append(("start", -run[0], "process start to the first handshake packet"))
    steps.append(("connect", handshake_end, "handshake"))
    steps.append(("set-up", first_full - handshake_end, "introduction and the file's opening"))
    new_ms = len(first_sent) * slot_ms
    resend_ms = resends_in_data * slot_ms
    span = last_new - first_full
    # UDT's sender paces in bursts, at each wake of its timer (every few
    # ms), so only longer pauses are shown.
    pause_ms = 10.0
    big = sorted((p for p in pauses if p > pause_ms), reverse=True)
    steps.append(("data", span, f"{len(first_sent)} new packets at {rate_bps / 1e6:g} Mbit/s {new_ms:.1f}, "
                                f"{resends_in_data} resends {resend_ms:.1f}, rest {span - new_ms - resend_ms:.1f} "
                                f"(pauses over {pause_ms:g} ms: {len(big)}, {sum(big):.1f} ms in all, "
                                f"largest {', '.join(f'{p:.1f}' for p in big[:4]) or '-'})"))
    if covered is not None:
        steps.append(("tail", covered - last_new, "last new packet to the acknowledgement of the whole file"))
        if finished is not None:
            steps.append(("finish", finished - covered, "to the receiver's next message"))
            steps.append(("close", last_frame - finished, "to the client's last packet"))
    else:
        steps.append(("tail+", last_frame - last_new, "no acknowledgement of the whole file traced"))
    if run:
        steps.append(("exit", run[1] - last_frame, "last packet to the run's end"))
    total = sum(step[1] for step in steps)
    print(f"time (ms): {total:.1f} in all; the file ({file_bytes} bytes) at the link's data rate "
          f"{file_bytes * 8 / LINK_BPS * 1000:.1f}")
    for name, ms, what in steps:
        print(f"  {name:8} {ms:8.1f}  {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
