#!/usr/bin/python3
"""Download benchmarks of the client's download side.

    /usr/bin/python3 bench/download/bench_download.py BUILD_DIR [files] [size_kib]

1. Transfer: N frames (default 1,000 of 100 KiB) of one job on pyftpdlib,
   fetched by the download client from the listing reply to the last file,
   against Debian's lftp ("mget -P 2") and curl (--parallel-max 2) fetching
   the same files from the same server.
2. Persistence: see vns_bench_downloadstate (built beside the benchmarks).

Prints one line per contender with seconds and MiB/s.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FTP_SCRIPT = r'''
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm="elr")
FTPHandler.authorizer = auth
server = FTPServer(("127.0.0.1", 0), FTPHandler)
server.max_cons = 512
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
'''


def start_line(args, prefix, env=None):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.PIPE,
                            text=True, env=env)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = proc.stdout.readline()
        if line.startswith(prefix):
            return proc, line[len(prefix):].strip()
    proc.kill()
    raise SystemExit("no %r from %s" % (prefix, args[0]))


def clean_up(procs, root):
    """Kills what still runs of procs and removes the bench's folder."""
    for proc in procs:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    shutil.rmtree(root, ignore_errors=True)


def stage(build, root):
    program = os.path.join(root, "client")
    for folder in ("Plugins", "Conf", "Data", "Logs", "Lang"):
        os.makedirs(os.path.join(program, folder), exist_ok=True)
    plugins = os.path.join(build, "bin", "Plugins")
    for name in os.listdir(plugins):
        shutil.copy(os.path.join(plugins, name), os.path.join(program, "Plugins"))
    for name in os.listdir(os.path.join(SOURCE, "conf")):
        shutil.copy(os.path.join(SOURCE, "conf", name), os.path.join(program, "Conf"))
    for link, target in (("conf", "Conf"), ("data", "Data"), ("lang", "Lang")):
        os.symlink(target, os.path.join(program, link))
    shutil.copy(os.path.join(build, "bin", "vns_exit"), program)
    shutil.copy(os.path.join(build, "tests", "bin", "download_client"), program)
    return program


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    size = (int(sys.argv[3]) if len(sys.argv) > 3 else 100) * 1024
    root = tempfile.mkdtemp(prefix="vns_bench_download_")
    procs = []
    try:
        ftp_root = os.path.join(root, "ftp")
        frames = os.path.join(ftp_root, "output", "7001", "frames")
        os.makedirs(frames)
        names = ["f%04d.exr" % i for i in range(count)]
        for name in names:
            with open(os.path.join(frames, name), "wb") as out:
                out.write(os.urandom(size))
        seed = {"accounts": [{"username": "ann", "password": "pw-bench"}],
                "jobs": [{"job_id": "7001", "owner": "ann", "job_name": "bench", "job_status": 4,
                          "output": "/output/7001",
                          "output_files": [{"file": "/output/7001/frames/" + n, "status": 2} for n in names]}]}
        with open(os.path.join(root, "seed.json"), "w") as out:
            json.dump(seed, out)
        farm, url = start_line(["/usr/bin/python3", os.path.join(SOURCE, "tests/support/farm/vns_farm_service.py"),
                                "--seed", os.path.join(root, "seed.json")], "VNS_FARM_SERVICE ")
        procs.append(farm)
        ftp, port = start_line(["/usr/bin/python3", "-c", FTP_SCRIPT, ftp_root, "ann", "pw-bench"], "PORT ")
        procs.append(ftp)
        total_mib = count * size / 1048576.0

        # The client: from the listing reply to the last file.
        program = stage(build, root)
        out_dir = os.path.join(root, "client_out")
        with open(os.path.join(root, "pw"), "w") as out:
            out.write("pw-bench\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(root, "home"),
                   XDG_RUNTIME_DIR=os.path.join(root, "runtime"))
        client, _ = start_line([os.path.join(program, "download_client"), "--farm", url, "--ftp",
                                "127.0.0.1:" + port, "--server", "s1", "--user", "ann", "--password-file",
                                os.path.join(root, "pw"), "--set", "vns.account.ann/renderoutput=" + out_dir],
                               "ready", env)
        procs.append(client)
        client.stdin.write("manual 7001\n")
        client.stdin.flush()
        started = None
        finished = 0
        deadline = time.time() + 3600
        while finished < count and time.time() < deadline:
            line = client.stdout.readline()
            if not line:
                break
            if started is None and line.startswith("changed") and "7001" in line:
                started = time.time()
            elif line.startswith("finished "):
                finished += 1
            elif line.startswith("failed "):
                print("client failure: " + line.strip())
        elapsed = time.time() - (started or time.time())
        client.stdin.write("quit\n")
        client.stdin.flush()
        client.wait(30)
        print("client   files=%d  %.2f s  %.1f MiB/s" % (finished, elapsed, total_mib / elapsed))

        # lftp, two files at a time.
        lftp_dir = os.path.join(root, "lftp_out")
        os.makedirs(lftp_dir)
        begin = time.time()
        subprocess.run(["lftp", "-u", "ann,pw-bench", "-p", port, "127.0.0.1", "-e",
                        "set cmd:fail-exit yes; lcd %s; cd /output/7001/frames; mget -P 2 *; quit" % lftp_dir],
                       check=True, stdout=subprocess.DEVNULL)
        elapsed = time.time() - begin
        print("lftp     files=%d  %.2f s  %.1f MiB/s" % (len(os.listdir(lftp_dir)), elapsed, total_mib / elapsed))

        # curl, two transfers at a time.
        curl_dir = os.path.join(root, "curl_out")
        os.makedirs(curl_dir)
        config = os.path.join(root, "curl.cfg")
        with open(config, "w") as out:
            for name in names:
                out.write('url = "ftp://127.0.0.1:%s/output/7001/frames/%s"\noutput = "%s/%s"\n'
                          % (port, name, curl_dir, name))
        begin = time.time()
        subprocess.run(["curl", "-s", "--parallel", "--parallel-max", "2", "-u", "ann:pw-bench", "-K", config],
                       check=True)
        elapsed = time.time() - begin
        print("curl     files=%d  %.2f s  %.1f MiB/s" % (len(os.listdir(curl_dir)), elapsed, total_mib / elapsed))
    finally:
        clean_up(procs, root)


if __name__ == "__main__":
    main()
