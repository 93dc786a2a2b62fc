#!/usr/bin/python3
"""The idle client against the run command's farm.

    /usr/bin/python3 bench/demo/bench_idle.py BUILD_DIR [minutes]

Starts the run command's servers (scripts/run_demo.py: the farm, the FTP
server and the RUXO host) and a copy of the program folder's client on a
virtual display, with the demo account signing in by itself; lets the client
settle for a minute after the sign-in, then watches it for the given minutes
(default 10): the requests the service received per minute and endpoint,
the client's CPU time, how often its GUI thread and all its threads woke
(context switches per second) and its resident memory at the start and the
end.
Everything lives in a temporary folder that goes at the end.
"""

import collections
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from demo_client import DemoClient  # noqa: E402

SETTLE_S = 60
START_TIMEOUT_S = 120


def usage(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    with open("/proc/%d/status" % pid) as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS"))
    return cpu, rss


def switches(pid, tid):
    """Context switches of one thread so far: each wake-up from a wait is one."""
    count = 0
    with open("/proc/%d/task/%d/status" % (pid, tid)) as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                count += int(line.split()[1])
    return count


def wakeups(pid):
    """The GUI (main) thread's context switches and those of every thread."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            total += switches(pid, int(tid))
        except OSError:
            pass  # a thread that ended meanwhile
    return switches(pid, pid), total


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="bench-idle-")
    client = DemoClient(build, work)
    try:
        client.stage()
        client.start(START_TIMEOUT_S)
        pid = client.client_pid()
        if pid is None:
            print("the client did not come up; see %s" % os.path.join(work, "host.log"), file=sys.stderr)
            return 1
        time.sleep(SETTLE_S)
        start, (cpu0, rss0), seen = time.monotonic(), usage(pid), len(client.requests())
        gui0, all0 = wakeups(pid)
        time.sleep(minutes * 60)
        elapsed = (time.monotonic() - start) / 60
        cpu1, rss1 = usage(pid)
        gui1, all1 = wakeups(pid)
        counts = collections.Counter(r["path"] for r in client.requests()[seen:])
        print("idle client, %.1f minutes after a %d s settle (%d requests before: sign-in and what follows)"
              % (elapsed, SETTLE_S, seen))
        for path, count in sorted(counts.items()):
            print("  %-42s %7.2f per minute (%d)" % (path, count / elapsed, count))
        print("  CPU time %.2f s (%.3f s per minute)" % (cpu1 - cpu0, (cpu1 - cpu0) / elapsed))
        print("  wake-ups per second: GUI thread %.1f, all threads %.1f"
              % ((gui1 - gui0) / (elapsed * 60), (all1 - all0) / (elapsed * 60)))
        print("  resident memory %d KiB -> %d KiB (%+d KiB)" % (rss0, rss1, rss1 - rss0))
        return 0
    finally:
        client.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
