#!/usr/bin/python3
"""Job-status polling with many watched jobs.

    /usr/bin/python3 bench/download/bench_polling.py BUILD_DIR [jobs] [ticks] [period_ms]

10,000 watched jobs (default), a third of them done on the service: the
download client polls every period; per tick it prints nothing, at the end:
requests per tick, tick-to-last-answer time (first request of a tick to the
last one answered) beside curl --parallel posting the same forms, the
download thread's CPU per tick, and the resident memory early and late.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_download import SOURCE, stage, start_line  # noqa: E402


def control(url, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url + "/control/" + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as reply:
        return json.loads(reply.read().decode())


def thread_cpu(pid, name):
    """utime + stime clock ticks of the threads called name."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                if comm.read().strip() != name:
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    ticks = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    period = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    root = tempfile.mkdtemp(prefix="vns_bench_polling_")
    procs = []
    try:
        ids = ["%d" % (900000 + i) for i in range(count)]
        jobs = [{"job_id": job_id, "owner": "ann", "job_status": 4 if i % 3 == 0 else 2,
                 "job_frame_assigned": 10, "job_frame_finished": 5}
                for i, job_id in enumerate(ids)]
        with open(os.path.join(root, "seed.json"), "w") as out:
            json.dump({"accounts": [{"username": "ann", "password": "pw-bench"}], "jobs": jobs}, out)
        farm, url = start_line(["/usr/bin/python3", os.path.join(SOURCE, "tests/support/farm/vns_farm_service.py"),
                                "--seed", os.path.join(root, "seed.json")], "VNS_FARM_SERVICE ")
        procs.append(farm)
        program = stage(build, root)
        with open(os.path.join(root, "pw"), "w") as out:
            out.write("pw-bench\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(root, "home"),
                   XDG_RUNTIME_DIR=os.path.join(root, "runtime"), VNS_DOWNLOAD_JOBSTATUS_MS=str(period))
        client, _ = start_line([os.path.join(program, "download_client"), "--farm", url, "--ftp", "127.0.0.1:1",
                                "--server", "s1", "--user", "ann", "--password-file", os.path.join(root, "pw")],
                               "ready", env)
        procs.append(client)
        client.stdin.write("submitted " + " ".join(ids) + "\n")
        client.stdin.flush()

        def requests():
            return control(url, "GET", "requests?path=/api/job/multijobinfo")

        # The first tick sees every job; the done third is left alone after it.
        deadline = time.time() + 120
        while time.time() < deadline and len(requests()) < (count + 49) // 50:
            time.sleep(0.2)
        time.sleep(period / 1000.0 * 2)
        control(url, "DELETE", "requests")
        cpu_start = thread_cpu(client.pid, "download")
        rss = []
        per_tick = []
        spans = []
        measured = 0
        begin = time.time()
        while measured < ticks and time.time() - begin < 3600:
            time.sleep(period / 1000.0 * 5)
            entries = requests()
            control(url, "DELETE", "requests")
            # Requests of one tick lie closer together than the period.
            group = []
            for entry in entries:
                if group and entry["time"] - group[-1]["time"] > period / 2000.0:
                    per_tick.append(len(group))
                    spans.append(group[-1]["time"] - group[0]["time"])
                    group = []
                group.append(entry)
            if group:
                per_tick.append(len(group))
                spans.append(group[-1]["time"] - group[0]["time"])
            measured = len(per_tick)
            rss.append(rss_kib(client.pid))
        cpu_ticks = thread_cpu(client.pid, "download") - cpu_start
        hz = os.sysconf("SC_CLK_TCK")
        full = [n for n in per_tick[1:-1]] or per_tick
        print("watched=%d active=%d ticks=%d requests/tick min=%d max=%d"
              % (count, count - (count + 2) // 3, len(per_tick), min(full), max(full)))
        spans_sorted = sorted(spans[1:-1] or spans)
        print("tick to last request: median %.1f ms  max %.1f ms"
              % (spans_sorted[len(spans_sorted) // 2] * 1000, spans_sorted[-1] * 1000))
        print("download thread CPU: %.2f ms per tick" % (cpu_ticks * 1000.0 / hz / max(1, len(per_tick))))
        sys.stdout.flush()
        print("resident memory: %d KiB at the first sample, %d KiB after %d ticks" % (rss[0], rss[-1], len(per_tick)))

        # curl posting the same forms, all at once as far as it goes.
        token = next(t for t, user in control(url, "GET", "state")["sessions"].items() if user == "ann")
        active = [job_id for i, job_id in enumerate(ids) if i % 3 != 0]
        config = os.path.join(root, "curl.cfg")
        with open(config, "w") as out:
            entries = []
            for first in range(0, len(active), 50):
                fields = ["username=ann", "token=" + token, "restart_time_start=0"]
                fields += ["id%%5B%d%%5D=%s" % (i, job_id) for i, job_id in enumerate(active[first:first + 50])]
                entries.append('url = "%s/api/job/multijobinfo"\ndata = "%s"\noutput = "/dev/null"\n'
                               % (url, "&".join(fields)))
            out.write("next\n".join(entries))
        begin = time.time()
        subprocess.run(["curl", "-s", "--parallel", "-K", config], check=True)
        print("curl --parallel, same %d forms: %.1f ms" % ((len(active) + 49) // 50, (time.time() - begin) * 1000))
        client.stdin.write("quit\n")
        client.stdin.flush()
        client.wait(30)
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
