#!/usr/bin/python3
"""Memory of the download client for one long output listing.

    /usr/bin/python3 bench/download/bench_listing.py BUILD_DIR [entries] [maxjobfiles]

One finished job whose listing holds N entries (default 1,000,000; the
client lists at most "vns.download/maxjobfiles", 100,000 unless given; a
cap above N lets the whole reply be read, as it was before replies had a
limit). The
download client asks for the listing by hand; once the download list has
changed for the job the client's peak and current resident memory are read
from /proc. Prints one line with the reply's size and both figures.
"""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_download import SOURCE, clean_up, stage, start_line  # noqa: E402


def memory_mib(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                figures[key] = int(value.split()[0]) / 1024.0
    return figures


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    cap = ["--set", "vns.download/maxjobfiles=" + sys.argv[3]] if len(sys.argv) > 3 else []
    root = tempfile.mkdtemp(prefix="vns_bench_listing_")
    procs = []
    try:
        files = [{"file": "/output/7101/frames/f%07d.exr" % i, "status": 2} for i in range(count)]
        seed = {"accounts": [{"username": "ann", "password": "pw-bench"}],
                "jobs": [{"job_id": "7101", "owner": "ann", "job_name": "bench", "job_status": 4,
                          "output": "/output/7101", "output_files": files, "output_total": count}]}
        reply_mib = len(json.dumps({"files": [dict({"status": 1, "isNormal": 0}, **f) for f in files]})) / 1048576.0
        with open(os.path.join(root, "seed.json"), "w") as out:
            json.dump(seed, out)
        del files, seed
        farm, url = start_line(["/usr/bin/python3", os.path.join(SOURCE, "tests/support/farm/vns_farm_service.py"),
                                "--seed", os.path.join(root, "seed.json")], "VNS_FARM_SERVICE ")
        procs.append(farm)
        program = stage(build, root)
        with open(os.path.join(root, "pw"), "w") as out:
            out.write("pw-bench\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(root, "home"),
                   XDG_RUNTIME_DIR=os.path.join(root, "runtime"))
        # No FTP server: nothing is to be fetched, only listed.
        client, _ = start_line([os.path.join(program, "download_client"), "--farm", url, "--ftp", "127.0.0.1:9",
                                "--server", "s1", "--user", "ann", "--password-file", os.path.join(root, "pw"),
                                "--set", "vns.account.ann/renderoutput=" + os.path.join(root, "out")] + cap,
                               "ready", env)
        procs.append(client)
        before = memory_mib(client.pid)
        client.stdin.write("manual 7101\n")
        client.stdin.flush()
        begin = time.time()
        listed = False
        deadline = begin + 600
        while time.time() < deadline:
            line = client.stdout.readline()
            if not line:
                break
            if line.startswith("changed") and "7101" in line:
                listed = True
                break
        elapsed = time.time() - begin
        after = memory_mib(client.pid)
        client.stdin.write("quit\n")
        client.stdin.flush()
        client.wait(60)
        print("listing  entries=%d  reply=%.1f MiB  %s in %.2f s  rss before=%.0f MiB  peak=%.0f MiB  after=%.0f MiB"
              % (count, reply_mib, "listed" if listed else "NOT LISTED", elapsed, before["VmRSS"], after["VmHWM"],
                 after["VmRSS"]))
    finally:
        clean_up(procs, root)


if __name__ == "__main__":
    main()
