#!/usr/bin/python3
"""Drop to last frame downloaded, against the same files moved by hand.

    /usr/bin/python3 bench/demo/bench_drop.py BUILD_DIR [pairs]

Starts the run command's servers (scripts/run_demo.py) with a render time of
0 ms a frame and a copy of the program folder on a virtual display, driven
through the test driver (its plugin is added to the copy). Each pair, in
turn:
  ours     demo/scenes/shot_010.ma (a fresh copy) dropped on the main window
           until its 10 frames lie in the output folder; the account has
           "auto download" on, so the finished job comes by itself (the
           client's shipped timings, nothing shortened);
  by hand  `7z a` of the scene, its textures and its referenced scene,
           `curl -T` of the archive to the same FTP server, one `curl` form
           post of the job to the service, and, once it is rendered,
           `lftp mirror` of its 10 frames.
Prints each pair and min / median / max of both and of their ratio (default
5 pairs). The client inherits the environment: VNS_DOWNLOAD_JOBSTATUS_MS=1000
shows what the 30 s job-status poll of the download side costs. Everything lives in a temporary folder that goes at the end.
"""

import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCENES = os.path.join(ROOT, "demo", "scenes")
FRAMES = 10
TIMEOUT_S = int(os.environ.get("BENCH_TIMEOUT_S", "300"))

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from run_demo import Demo, control, set_values  # noqa: E402


class Driver:
    """The test driver inside the host: one answer line per command line."""

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.buffer = b""

    def send(self, command, timeout=10):
        if self.sock is None:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(timeout)
            self.sock.connect(self.path)
        self.sock.sendall(command.encode("utf-8") + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the host closed the driver's socket")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8")

    def wait_for(self, command, prefix, timeout=TIMEOUT_S):
        deadline = time.monotonic() + timeout
        answer = ""
        while time.monotonic() < deadline:
            try:
                answer = self.send(command)
            except OSError:
                self.sock = None
                answer = "error not connected"
            if answer.startswith(prefix):
                return answer
            time.sleep(0.05)
        raise RuntimeError("%s: %s" % (command, answer))


def pngs(folder, prefix):
    """Rendered frames of that name below folder, downloads in progress left out."""
    found = set()
    for path, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        found.update(os.path.join(path, f) for f in files if f.startswith(prefix) and f.endswith(".png"))
    return found


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


class Bench:
    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.program = os.path.join(work, "client")
        self.host = None

    def stage(self):
        """A copy of the program folder with the driver; the demo account signs in by itself."""
        shutil.copytree(os.path.join(self.build, "bin"), self.program, symlinks=True,
                        ignore=shutil.ignore_patterns("Logs", "result", "zi3zoravi_*"))
        shutil.copy(os.path.join(self.build, "tests", "plugins", "com.vns.testdriver_1.0.0.so"),
                    os.path.join(self.program, "Plugins"))
        set_values(os.path.join(self.program, "Conf", "com.vns.default.ini"),
                   [("vns.general", "singleinstance", "false")])
        users = os.path.join(self.program, "Data", "com.vns.users.ini")
        if os.path.exists(users):
            os.remove(users)
        shutil.copyfile(os.path.join(self.program, "Conf", "com.vns.users.ini"), users)
        self.env = dict(os.environ, HOME=os.path.join(self.work, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.work, "home", ".config"),
                        XDG_DATA_HOME=os.path.join(self.work, "home", ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.work, "home", ".cache"),
                        TMPDIR=os.path.join(self.work, "tmp"), QT_QPA_PLATFORM="xcb",
                        VNS_TEST_DRIVER=os.path.join(self.work, "driver.socket"))
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(self.env[name], exist_ok=True)
        self.env.pop("DISPLAY", None)
        protected = subprocess.run([os.path.join(self.build, "bench", "bin", "vns_bench_protect"), "demo"],
                                   env=self.env, check=True, capture_output=True, text=True).stdout.strip()
        set_values(users, [("vns.general", "welcome", "1"), ("vns.transfer", "type", "0"),
                           ("vns.account", "accounts", "demo"), ("vns.account", "lastlogin", "demo"),
                           ("vns.loginname.id", "demo", "demo"), ("vns.account.demo", "password", protected),
                           ("vns.account.demo", "rememberme", "1"), ("vns.account.demo", "autologin", "1"),
                           ("vns.account.demo", "setmaya", "true"),
                           # The settings window's "auto download": finished jobs come by themselves.
                           ("vns.account.demo", "autodownload", "true")])

    def start(self):
        self.demo = Demo(self.build, self.program, os.path.join(self.work, "demo"),
                         os.path.join(self.work, "demo", "storage"), 0)
        self.servers = self.demo.start()
        self.url = self.servers["url"]
        self.host = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "./vns_zanquill_client"],
                                     cwd=self.program, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(self.work, "host.log"), "w"),
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.driver = Driver(self.env["VNS_TEST_DRIVER"])
        self.driver.wait_for("geometry VNZqClientForm", "ok 128 102 1058 768 shown")
        # The farm knows the client once it asked for its jobs.
        deadline = time.monotonic() + TIMEOUT_S
        while not any(r["path"] == "/api/job/list" for r in control(self.url, "GET", "requests")):
            if time.monotonic() > deadline:
                raise RuntimeError("the client never asked for its jobs")
            time.sleep(0.1)

    def stop(self):
        if self.host is not None and self.host.poll() is None:
            os.killpg(self.host.pid, signal.SIGTERM)
            try:
                self.host.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.host.pid, signal.SIGKILL)
                self.host.wait()
        if getattr(self, "demo", None) is not None:
            self.demo.stop()

    def job(self, name):
        for job in control(self.url, "GET", "state")["jobs"]:
            if job.get("job_name") == name:
                return job
        return None

    def jobs(self):
        return {job["job_id"]: job for job in control(self.url, "GET", "state")["jobs"]}

    def ours(self, index):
        """Seconds from the drop to: the job submitted, rendered, its 10th frame in the output folder."""
        folder = os.path.join(self.work, "ours%d" % index)
        shutil.copytree(SCENES, folder)
        result = os.path.join(self.program, "result")
        before = pngs(result, "shot_010.")
        known = set(self.jobs())
        start = time.monotonic()
        answer = self.driver.send("drop VNZqClientForm " + os.path.join(folder, "shot_010.ma"))
        if answer != "ok":
            raise RuntimeError("drop: " + answer)
        deadline = start + TIMEOUT_S
        submitted = rendered = None
        while len(pngs(result, "shot_010.") - before) < FRAMES:
            if time.monotonic() > deadline:
                raise RuntimeError("the frames of run %d did not arrive" % index)
            if rendered is None:
                new = [job for job_id, job in self.jobs().items() if job_id not in known]
                if new and submitted is None:
                    submitted = time.monotonic() - start
                if new and new[0].get("job_status") == 4:
                    rendered = time.monotonic() - start
            time.sleep(0.01)
        return time.monotonic() - start, submitted, rendered

    def by_hand(self, index, token):
        name = "hand%d" % index
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        archive = os.path.join(folder, name + ".7z")
        ftp = "ftp://demo:%s@127.0.0.1:%d" % (self.password, self.servers["ftp_port"])
        description = {"sceneFile": "/%s/shot_010.ma" % name, "jobName": name,
                       "renderOutput": "/%s/output" % name,
                       "layers": [{"layerId": "defaultRenderLayer", "frameSettings": "1-%dx1" % FRAMES}]}
        start = time.monotonic()
        run(["7z", "a", archive, "shot_010.ma", "props.ma", "textures"], cwd=SCENES)
        run(["curl", "-sS", "--ftp-create-dirs", "-T", archive, "%s/%s/" % (ftp, name)])
        reply = subprocess.run(["curl", "-sS", "--data-urlencode", "username=demo", "--data-urlencode", "token=" + token,
                                "--data-urlencode", "job=" + json.dumps(description), self.url + "/api/job/submit"],
                               check=True, capture_output=True, text=True).stdout
        if not json.loads(reply).get("data", {}).get("job"):
            raise RuntimeError("submit: " + reply)
        deadline = start + TIMEOUT_S
        while (self.job(name) or {}).get("job_status") != 4:
            if time.monotonic() > deadline:
                raise RuntimeError("job %s was not rendered" % name)
            time.sleep(0.01)
        run(["lftp", "-c", "open %s; mirror %s/output %s" % (ftp, name, os.path.join(folder, "frames"))])
        seconds = time.monotonic() - start
        if len(pngs(os.path.join(folder, "frames"), name + ".")) != FRAMES:
            raise RuntimeError("lftp did not bring the %d frames of %s" % (FRAMES, name))
        return seconds

    def token(self):
        body = urllib.parse.urlencode({"username": "demo", "password": self.password}).encode("utf-8")
        with urllib.request.urlopen(self.url + "/api/user/login", data=body, timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))["data"]["token"]


def figures(values):
    return "%.2f / %.2f / %.2f" % (min(values), statistics.median(values), max(values))


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="bench-drop-")
    bench = Bench(build, work)
    try:
        bench.stage()
        bench.start()
        account = next(a for a in control(bench.url, "GET", "state")["accounts"] if a["username"] == "demo")
        bench.password = account["password"]
        token = bench.token()
        ours, hand = [], []
        for index in range(1, pairs + 1):
            seconds, submitted, rendered = bench.ours(index)
            ours.append(seconds)
            hand.append(bench.by_hand(index, token))
            print("pair %d: ours %.2f s (job submitted after %.2f s, rendered after %.2f s), by hand %.2f s, "
                  "ratio %.2f" % (index, ours[-1], submitted or -1, rendered or -1, hand[-1], ours[-1] / hand[-1]))
            sys.stdout.flush()
        ratios = [o / h for o, h in zip(ours, hand)]
        print("drop to last frame downloaded (s): %s" % figures(ours))
        print("by hand: 7z + curl -T + curl post + lftp mirror (s): %s" % figures(hand))
        print("ratio ours / by hand: %s (target 2)" % figures(ratios))
        return 0
    finally:
        bench.stop()
        if os.environ.get("BENCH_KEEP"):
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
