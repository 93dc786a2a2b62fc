#!/usr/bin/python3
"""What the download state costs the disk while files arrive, and what a kill
costs the link.

    /usr/bin/python3 bench/download/bench_statewrites.py writes BUILD_DIR [files...]
    /usr/bin/python3 bench/download/bench_statewrites.py kills BUILD_DIR [files] [kib] [kills]

writes: one job of FILES tiny frames (10,000 and 100,000 by default) on
pyftpdlib, fetched by the download client from the listing to the last file.
Prints the bytes the client wrote to the disk meanwhile (/proc/<pid>/io
write_bytes: the database, its journal and the backup; the frames land on
/dev/shm, which that count leaves out), per file, and the database's size.

loop: the download kill loop. One job of FILES frames (500 by default) of
32-160 KiB on pyftpdlib throttled to 48 KiB/s a connection; the client is
killed KILLS times (40 by default), each 0.3-4 s after it is ready, and
started again. The last run fetches the rest from an unthrottled server on
the same files, so the loop stays a few minutes long; the restore after the
last kill still counts. Prints the extra bytes the servers sent in % of the
job, the frames sent whole more than once and the frames that do not equal
the server's. VNS_SEED picks other sizes and moments.

    /usr/bin/python3 bench/download/bench_statewrites.py loop BUILD_DIR [files] [kills]

kills: one job of FILES frames (300 of 128 KiB by default) on a throttled
pyftpdlib (one or two seconds a frame); the client is killed KILLS times (40 by
default), each time at a random moment within 3 s after its first file of
the run arrived, and started again on its own state, then left to finish.
Prints the bytes the server sent against the bytes of the frames, and the
frames sent whole more than once. VNS_SEED picks other moments.
"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_download import stage  # noqa: E402  the program folder as the transfer bench stages it

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FTP_SCRIPT = r'''
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.INFO, format='%(message)s', filename=sys.argv[5])
auth = DummyAuthorizer()
auth.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm="elr")
FTPHandler.authorizer = auth
throttle = int(sys.argv[4])
if throttle > 0:
    class Dtp(ThrottledDTPHandler):
        read_limit = throttle
        write_limit = throttle
    FTPHandler.dtp_handler = Dtp
server = FTPServer(("127.0.0.1", 0), FTPHandler)
server.max_cons = 512
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
'''


def start_line(args, prefix, env=None, stderr=subprocess.DEVNULL):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.PIPE,
                            text=True, env=env)
    deadline = time.time() + 120
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        if line.startswith(prefix):
            return proc, line[len(prefix):].strip()
    proc.kill()
    proc.wait()
    raise SystemExit("no %r from %s" % (prefix, args[0]))


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


class Peers:
    """The farm service with one finished job of the given frames and an FTP server holding them."""

    def __init__(self, root, names, size, throttle):
        self.procs = []
        self.root = root
        self.ftp_root = ftp_root = os.path.join(root, "ftp")
        self.frames = frames = os.path.join(ftp_root, "output", "7001", "frames")
        os.makedirs(frames)
        # One size for all, or one per name.
        sizes = size if isinstance(size, dict) else {name: size for name in names}
        for name in names:
            with open(os.path.join(frames, name), "wb") as out:
                out.write(os.urandom(sizes[name]))
        seed = {"accounts": [{"username": "ann", "password": "pw-bench"}],
                "jobs": [{"job_id": "7001", "owner": "ann", "job_name": "bench", "job_status": 4,
                          "output": "/output/7001", "output_total": len(names),
                          "output_files": [{"file": "/output/7001/frames/" + n, "status": 2} for n in names]}]}
        with open(os.path.join(root, "seed.json"), "w") as out:
            json.dump(seed, out)
        farm, self.url = start_line(["/usr/bin/python3", os.path.join(SOURCE, "tests/support/farm/vns_farm_service.py"),
                                     "--seed", os.path.join(root, "seed.json")], "VNS_FARM_SERVICE ")
        self.procs.append(farm)
        self.ftp_log = os.path.join(root, "ftp.log")
        self.start_ftp(throttle, self.ftp_log)
        with open(os.path.join(root, "pw"), "w") as out:
            out.write("pw-bench\n")

    def start_ftp(self, throttle, log):
        """An FTP server on the frames; the clients started from now on use it."""
        ftp, self.port = start_line(["/usr/bin/python3", "-c", FTP_SCRIPT, self.ftp_root, "ann", "pw-bench",
                                     str(throttle), log], "PORT ")
        self.procs.append(ftp)

    def sent(self, logs):
        """The bytes the servers sent, and how often each frame was sent whole."""
        sent = 0
        whole = {}
        for path in logs:
            with open(path) as log:
                for line in log:
                    match = re.search(r"RETR (\S+) completed=(\d) bytes=(\d+)", line)
                    if match:
                        sent += int(match.group(3))
                        if match.group(2) == "1":
                            whole[match.group(1)] = whole.get(match.group(1), 0) + 1
        return sent, whole

    def client(self, program, out_dir, extra_env=None):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(self.root, "home"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"))
        env.update(extra_env or {})
        proc, _ = start_line([os.path.join(program, "download_client"), "--farm", self.url, "--ftp",
                              "127.0.0.1:" + self.port, "--server", "s1", "--user", "ann", "--password-file",
                              os.path.join(self.root, "pw"), "--set", "vns.account.ann/renderoutput=" + out_dir],
                             "ready", env)
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in self.procs:
            stop(proc)


def write_bytes(pid):
    with open("/proc/%d/io" % pid) as io:
        for line in io:
            if line.startswith("write_bytes:"):
                return int(line.split()[1])
    return 0


def writes(build, count):
    root = tempfile.mkdtemp(prefix="vns_bench_writes_")
    shm = tempfile.mkdtemp(prefix="vns_bench_writes_", dir="/dev/shm")
    peers = None
    try:
        names = ["f%06d.exr" % i for i in range(count)]
        peers = Peers(root, names, 64, 0)
        program = stage(build, root)
        client = peers.client(program, shm)
        before = write_bytes(client.pid)
        begin = time.time()
        client.stdin.write("manual 7001\n")
        client.stdin.flush()
        finished = 0
        deadline = time.time() + 4 * 3600
        while finished < count and time.time() < deadline:
            line = client.stdout.readline()
            if not line:
                break
            if line.startswith("finished "):
                finished += 1
        elapsed = time.time() - begin
        # The last prompt save.
        time.sleep(2)
        written = write_bytes(client.pid) - before
        db = os.path.join(program, "Data", "zi3zoravi_s1.db")
        size = os.path.getsize(db) if os.path.exists(db) else 0
        client.stdin.write("quit\n")
        client.stdin.flush()
        client.wait(120)
        print("files=%d finished=%d  %.0f s  written %.1f MiB (%.0f bytes a file)  database %.1f MiB"
              % (count, finished, elapsed, written / 1048576.0, written / max(1, finished), size / 1048576.0),
              flush=True)
    finally:
        if peers:
            peers.close()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)


def whole_frames(out_dir, size):
    whole = 0
    for dirpath, _, files in os.walk(out_dir):
        if ".partial" not in dirpath:
            whole += sum(1 for f in files if os.path.getsize(os.path.join(dirpath, f)) == size)
    return whole


def seeded(default):
    """The seed of VNS_SEED (or default) and its random numbers."""
    seed = int(os.environ.get("VNS_SEED", default))
    return seed, random.Random(seed)


def kills(build, count, kib, nkills):
    seed, rng = seeded("7")
    root = tempfile.mkdtemp(prefix="vns_bench_kills_")
    peers = None
    names = ["f%04d.exr" % i for i in range(count)]
    try:
        size = kib * 1024
        # A second or two a frame: a data connection's first burst is not held back.
        peers = Peers(root, names, size, size // 2)
        program = stage(build, root)
        out_dir = os.path.join(root, "out")
        killed = 0
        for run in range(nkills + 1):
            client = peers.client(program, out_dir)
            if run == 0:
                client.stdin.write("manual 7001\n")
                client.stdin.flush()
            if run < nkills and whole_frames(out_dir, size) < count:
                # Killed at a random moment once its download runs.
                deadline = time.time() + 120
                while time.time() < deadline:
                    line = client.stdout.readline()
                    if not line or line.startswith("finished "):
                        break
                time.sleep(rng.uniform(0.0, 3.0))
                client.kill()
                client.wait()
                killed += 1
                continue
            deadline = time.time() + 3600
            while whole_frames(out_dir, size) < count and time.time() < deadline:
                time.sleep(1)
            client.stdin.write("quit\n")
            client.stdin.flush()
            client.wait(120)
            break
        sent, whole = peers.sent([peers.ftp_log])
        total = count * size
        twice = sum(1 for n in whole.values() if n > 1)
        print("files=%d of %d KiB, %d kills (seed %d): sent %.1f MiB for %.1f MiB, +%.2f %%, %d files sent whole twice"
              % (count, kib, killed, seed, sent / 1048576.0, total / 1048576.0, 100.0 * (sent - total) / total, twice),
              flush=True)
    finally:
        if peers:
            peers.close()
        if not os.environ.get("VNS_BENCH_KEEP"):
            shutil.rmtree(root, ignore_errors=True)


def drain(proc):
    """Reads what the client prints, so that it never waits on a full pipe."""
    threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()


def loop(build, count, nkills):
    seed, rng = seeded("1")
    names = ["f%04d.exr" % i for i in range(count)]
    sizes = {name: rng.randint(32, 160) * 1024 for name in names}
    root = tempfile.mkdtemp(prefix="vns_bench_loop_")
    peers = None
    try:
        peers = Peers(root, names, sizes, 48 * 1024)
        program = stage(build, root)
        out_dir = os.path.join(root, "out")
        target = os.path.join(out_dir, "s1_ann", "7001_manual_7001", "frames")
        begin = time.time()
        for run in range(nkills):
            client = peers.client(program, out_dir)
            if run == 0:
                # The job is listed (and saved) before the first kill.
                client.stdin.write("manual 7001\n")
                client.stdin.flush()
                for line in client.stdout:
                    if line.startswith("finished "):
                        break
            drain(client)
            time.sleep(rng.uniform(0.3, 4.0))
            client.kill()
            client.wait()
        looped = time.time() - begin
        # The rest, unthrottled, in a run that is not killed.
        fast_log = os.path.join(root, "ftp-fast.log")
        peers.start_ftp(0, fast_log)
        client = peers.client(program, out_dir)
        drain(client)
        deadline = time.time() + 600
        while time.time() < deadline:
            if all(os.path.isfile(os.path.join(target, n)) and os.path.getsize(os.path.join(target, n)) == sizes[n]
                   for n in names):
                break
            time.sleep(0.5)
        rest = time.time() - begin - looped
        # Its last saves before it quits.
        time.sleep(2)
        client.stdin.write("quit\n")
        client.stdin.flush()
        client.wait(120)
        sent, whole = peers.sent([peers.ftp_log, fast_log])
        total = sum(sizes.values())
        differ = 0
        for name in names:
            with open(os.path.join(peers.frames, name), "rb") as a:
                expected = a.read()
            path = os.path.join(target, name)
            if not os.path.isfile(path) or open(path, "rb").read() != expected:
                differ += 1
        print("files=%d of 32-160 KiB, %d kills (seed %d), loop %.0f s, rest %.0f s: sent %.1f MiB for %.1f MiB, "
              "+%.2f %%, %d files sent whole twice, %d not equal to the server's"
              % (count, nkills, seed, looped, rest, sent / 1048576.0, total / 1048576.0, 100.0 * (sent - total) / total,
                 sum(1 for n in whole.values() if n > 1), differ), flush=True)
    finally:
        if peers:
            peers.close()
        if not os.environ.get("VNS_BENCH_KEEP"):
            shutil.rmtree(root, ignore_errors=True)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "writes"
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build")
    if mode == "writes":
        counts = [int(a) for a in sys.argv[3:]] or [10000, 100000]
        for count in counts:
            writes(build, count)
    elif mode == "loop":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 500
        nkills = int(sys.argv[4]) if len(sys.argv) > 4 else 40
        loop(build, count, nkills)
    elif mode == "kills":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
        kib = int(sys.argv[4]) if len(sys.argv) > 4 else 128
        nkills = int(sys.argv[5]) if len(sys.argv) > 5 else 40
        kills(build, count, kib, nkills)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
