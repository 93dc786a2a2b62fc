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
Prints each pair, with where our seconds went (the upload's stages from the
client's log, the farm's requests after the job was rendered, the first
frame's arrival), and min / median / max of both and of their ratio (default
5 pairs). The client inherits the environment: VNS_DOWNLOAD_JOBSTATUS_MS=1000
shows what the 30 s job-status poll of the download side costs. Everything
lives in a temporary folder that goes at the end.
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
from demo_client import ROOT, DemoClient, control  # noqa: E402

SCENES = os.path.join(ROOT, "demo", "scenes")
FRAMES = 10
TIMEOUT_S = int(os.environ.get("BENCH_TIMEOUT_S", "300"))
# The upload's stages as the client logs them.
STAGE_MARKERS = ("START ANALYZE", "ANALYZE FINISH", "START CHECKSUM", "START UPLOAD", "START DECOMPRESS",
                 "START SUBMIT", "FINISH SUBMIT")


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
        self.work = work
        # The settings window's "auto download": finished jobs come by themselves.
        self.client = DemoClient(build, work, render_ms=0, driver=True,
                                 user_values=[("vns.account.demo", "autodownload", "true")])
        self.program = self.client.program

    def stage(self):
        self.client.stage()

    def start(self):
        self.client.start(TIMEOUT_S)
        self.servers = self.client.servers
        self.url = self.client.url
        self.driver = self.client.driver

    def stop(self):
        self.client.stop()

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
        wall = time.time()
        answer = self.driver.send("drop VNZqClientForm " + os.path.join(folder, "shot_010.ma"))
        if answer != "ok":
            raise RuntimeError("drop: " + answer)
        deadline = start + TIMEOUT_S
        submitted = rendered = first_frame = None
        while len(pngs(result, "shot_010.") - before) < FRAMES:
            if time.monotonic() > deadline:
                raise RuntimeError("the frames of run %d did not arrive" % index)
            if first_frame is None and pngs(result, "shot_010.") - before:
                first_frame = time.monotonic() - start
            if rendered is None:
                new = [job for job_id, job in self.jobs().items() if job_id not in known]
                if new and submitted is None:
                    submitted = time.monotonic() - start
                if new and new[0].get("job_status") == 4:
                    rendered = time.monotonic() - start
            time.sleep(0.01)
        seconds = time.monotonic() - start
        self.trace = self.breakdown(folder, wall, rendered, first_frame)
        return seconds, submitted, rendered

    def breakdown(self, folder, wall, rendered, first_frame):
        """Where the seconds of one drop went: the upload's stages in the client's log, the farm's
        requests after the job was rendered (which of them let the download side see it) and the
        first frame's arrival, as seconds after the drop."""
        marks = []
        stamp = re.compile(r"(\d{4}-\d\d-\d\d)[ T](\d\d:\d\d:\d\d)[.,](\d{3})")
        logs = os.path.join(self.program, "Logs")
        for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
            for line in open(os.path.join(logs, name), encoding="utf-8", errors="replace"):
                marker = next((m for m in STAGE_MARKERS if m in line), None)
                match = stamp.search(line)
                if marker and match and folder in line:
                    when = time.mktime(time.strptime(match.group(1) + " " + match.group(2), "%Y-%m-%d %H:%M:%S"))
                    when += int(match.group(3)) / 1000.0
                    if when >= wall - 1 and marker not in [m for m, _ in marks]:
                        marks.append((marker, when - wall))
        if rendered is not None:
            seen = set()
            for request in control(self.url, "GET", "requests"):
                after = request["time"] - wall
                if after >= rendered and request["path"] not in seen:
                    seen.add(request["path"])
                    marks.append(("request " + request["path"], after))
            marks.append(("job rendered (seen by this script)", rendered))
        if first_frame is not None:
            marks.append(("first frame in the output folder", first_frame))
        return sorted(marks, key=lambda mark: mark[1])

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
            for label, after in bench.trace:
                print("    %7.2f s  %s" % (after, label))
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
