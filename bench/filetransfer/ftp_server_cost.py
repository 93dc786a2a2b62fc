#!/usr/bin/python3
"""The FTP server's CPU per uploaded small file, by the command lines a
client sends for it, on the loopback pyftpdlib that
bench_filetransfer.sh uses.

pyftpdlib serves every session on one thread; once three workers keep it
busy, its CPU time per file is what decides the files per second, whoever
the client is. One session per command sequence uploads FILES files (20 to
64 KiB, in a folder two levels deep) each round, ROUNDS rounds, the
sequences taking turns every 20 files; the server's CPU time comes from
/proc/PID/schedstat. The folder commands (CWD, MKD, lftp's MLSD) are left
out: they come once per folder and session, not per file.

  bench/filetransfer/ftp_server_cost.py [FILES] [ROUNDS]

One line per sequence:

  COST seq=NAME server-us/file=MIN/MEDIAN/MAX ceiling=MIN/MEDIAN/MAX

where the ceiling is lftp's cost over the sequence's in the same round:
the share of lftp's files/s that a client sending this sequence can reach
at most against a saturated server.
"""
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

FILES = int(sys.argv[1]) if len(sys.argv) > 1 else 500
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
STAMP = "FTP.1700000000"
BLOCK = 20


class Session:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.file = self.sock.makefile("rb")
        self.reply()
        for line in ("USER bench", "PASS pw", "TYPE I"):
            self.command(line)

    def reply(self):
        line = self.file.readline().decode()
        while line[3:4] == "-":
            line = self.file.readline().decode()
        return line

    def command(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.reply()

    def pipelined(self, lines):
        self.sock.sendall(b"".join(line.encode() + b"\r\n" for line in lines))
        return [self.reply() for _ in lines]

    def upload(self, verb, path, data):
        reply = self.command("PASV")
        numbers = reply.split("(")[1].split(")")[0].split(",")
        data_sock = socket.create_connection(("127.0.0.1", int(numbers[4]) * 256 + int(numbers[5])))
        reply = self.command("%s %s" % (verb, path))
        if not reply.startswith("1"):
            raise RuntimeError(reply)
        data_sock.sendall(data)
        data_sock.close()
        reply = self.reply()
        if not reply.startswith("226"):
            raise RuntimeError(reply)


def service(s, path, data):
    # The file-transfer service into a folder its queue made: temporary
    # name, size check, rename sent as one pair.
    s.upload("APPE", path + STAMP, data)
    s.command("SIZE " + path + STAMP)
    s.pipelined(["RNFR " + path + STAMP, "RNTO " + path])


def service_stepwise(s, path, data):
    s.upload("APPE", path + STAMP, data)
    for line in ("SIZE " + path + STAMP, "RNFR " + path + STAMP, "RNTO " + path):
        s.command(line)


def service_unchecked(s, path, data):
    s.upload("APPE", path + STAMP, data)
    s.pipelined(["RNFR " + path + STAMP, "RNTO " + path])


def lftp(s, path, data):
    # What "lftp mirror -R" sends per file to pyftpdlib.
    s.upload("STOR", path, data)
    s.command("MFMT 20240101000000 " + path)
    s.command("SITE CHMOD 644 " + path)


def store_only(s, path, data):
    s.upload("STOR", path, data)


SEQUENCES = [("service", service), ("service-one-line-at-a-time", service_stepwise),
             ("service-without-size-check", service_unchecked), ("lftp-mirror", lftp),
             ("PASV+STOR-only", store_only)]


def main():
    root = tempfile.mkdtemp()
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    log = open(os.path.join(root, "server.log"), "w")
    os.mkdir(os.path.join(root, "ftp"))
    server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port), "-w",
                               "-d", os.path.join(root, "ftp"), "-u", "bench", "-P", "pw"],
                              stdout=subprocess.DEVNULL, stderr=log)
    try:
        for _ in range(100):
            if "starting FTP server" in open(log.name).read():
                break
            time.sleep(0.1)
        schedstat = open("/proc/%d/schedstat" % server.pid)

        def cpu_ns():
            schedstat.seek(0)
            return int(schedstat.read().split()[0])

        rnd = random.Random(7)
        blobs = [os.urandom(rnd.randint(20 * 1024, 64 * 1024)) for _ in range(64)]
        sessions = {}
        for name, _ in SEQUENCES:
            sessions[name] = Session(port)
            for part in ("/%s", "/%s/d05", "/%s/d05/s2"):
                sessions[name].command("MKD " + part % name)
        # Blocks of BLOCK files, the sequences in turn and in a rotating
        # order: a busy spell of a shared machine falls on all of them.
        costs = {name: [] for name, _ in SEQUENCES}
        spent = {name: 0 for name, _ in SEQUENCES}
        done = 0
        for r in range(ROUNDS):
            for block in range(FILES // BLOCK):
                turn = (r * FILES // BLOCK + block) % len(SEQUENCES)
                for name, send in SEQUENCES[turn:] + SEQUENCES[:turn]:
                    start = cpu_ns()
                    for i in range(done, done + BLOCK):
                        send(sessions[name], "/%s/d05/s2/f%06d.bin" % (name, i), blobs[i % len(blobs)])
                    # The server logs and closes after its last reply.
                    time.sleep(0.003)
                    spent[name] += cpu_ns() - start
                done += BLOCK
            for name, _ in SEQUENCES:
                costs[name].append(spent[name] / FILES / 1000.0)
                spent[name] = 0
        for session in sessions.values():
            session.command("QUIT")

        def summary(values, form):
            v = sorted(values)
            return "/".join(form % x for x in (v[0], v[len(v) // 2], v[-1]))

        for name, _ in SEQUENCES:
            ceilings = [lftp_cost / cost for lftp_cost, cost in zip(costs["lftp-mirror"], costs[name])]
            print("COST seq=%s server-us/file=%s ceiling=%s"
                  % (name, summary(costs[name], "%.0f"), summary(ceilings, "%.2f")))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
