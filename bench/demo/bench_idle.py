#!/usr/bin/python3
"""The idle client against the run command's farm.

    /usr/bin/python3 bench/demo/bench_idle.py BUILD_DIR [minutes]

Runs scripts/run_demo.py (the farm, the FTP server, the RUXO host and the
client on a virtual display) with the demo account signing in by itself,
lets the client settle for a minute after the sign-in, then watches it for
the given minutes (default 10): the requests the service received per
minute and endpoint, the client's CPU time and its resident memory at the
start and the end. The program folder's users file is put back afterwards;
storage, key and home are temporary.
"""

import collections
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETTLE_S = 60


def requests(url):
    with urllib.request.urlopen(url + "/control/requests", timeout=30) as reply:
        return json.loads(reply.read().decode("utf-8"))


def client_pid(demo_pid):
    """The client: the vns_zanquill_client below the demo script's process tree."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % pid) as comm:
                children.setdefault(int(fields[1]), []).append((int(pid), comm.read().strip()))
        except OSError:
            continue
    queue = [demo_pid]
    while queue:
        for pid, name in children.get(queue.pop(), []):
            if name.startswith("vns_zanquill"):
                return pid
            queue.append(pid)
    return None


def usage(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    with open("/proc/%d/status" % pid) as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS"))
    return cpu, rss


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="bench-idle-")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               VNS_DEMO_DIR=os.path.join(work, "storage"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    users = os.path.join(build, "bin", "Data", "com.vns.users.ini")
    saved = users + ".bench-idle"
    if os.path.exists(users):
        shutil.copyfile(users, saved)
    demo = None
    try:
        protected = subprocess.run([os.path.join(build, "bench", "bin", "vns_bench_protect"), "demo"], env=env,
                                   check=True, capture_output=True, text=True).stdout.strip()
        # Runs from the source tree: leave no compiled files behind in it.
        sys.dont_write_bytecode = True
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        from run_demo import set_values
        set_values(users, [("vns.account", "accounts", "demo"), ("vns.account", "lastlogin", "demo"),
                           ("vns.loginname.id", "demo", "demo"), ("vns.account.demo", "password", protected),
                           ("vns.account.demo", "rememberme", "1"), ("vns.account.demo", "autologin", "1")])
        log = os.path.join(work, "demo.txt")
        demo = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "scripts", "run_demo.py"), build],
                                stdout=open(log, "w"), stderr=subprocess.STDOUT, env=env)
        url = None
        deadline = time.monotonic() + 120
        while url is None and time.monotonic() < deadline and demo.poll() is None:
            match = re.search(r"service at (http://\S+)", open(log).read())
            url = match.group(1) if match else None
            time.sleep(0.1)
        signed_in = False
        while url and not signed_in and time.monotonic() < deadline:
            signed_in = any(r["path"] == "/api/user/login" for r in requests(url))
            time.sleep(0.2)
        pid = client_pid(demo.pid)
        if not signed_in or pid is None:
            print("the client did not come up and sign in; see %s" % log, file=sys.stderr)
            return 1
        time.sleep(SETTLE_S)
        start, (cpu0, rss0), seen = time.monotonic(), usage(pid), len(requests(url))
        time.sleep(minutes * 60)
        elapsed = (time.monotonic() - start) / 60
        cpu1, rss1 = usage(pid)
        counts = collections.Counter(r["path"] for r in requests(url)[seen:])
        print("idle client, %.1f minutes after a %d s settle (%d requests before: sign-in and what follows)"
              % (elapsed, SETTLE_S, seen))
        for path, count in sorted(counts.items()):
            print("  %-42s %7.2f per minute (%d)" % (path, count / elapsed, count))
        print("  CPU time %.2f s (%.3f s per minute)" % (cpu1 - cpu0, (cpu1 - cpu0) / elapsed))
        print("  resident memory %d KiB -> %d KiB (%+d KiB)" % (rss0, rss1, rss1 - rss0))
        return 0
    finally:
        if demo is not None and demo.poll() is None:
            demo.send_signal(signal.SIGTERM)
            demo.wait(60)
        if os.path.exists(saved):
            os.replace(saved, users)
        elif os.path.exists(users):
            os.remove(users)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
