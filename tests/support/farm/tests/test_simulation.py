"""The render simulation of the local render-farm service.

Most cases drive the simulation by hand with a clock of their own (no
threads, no waiting); the last ones run the service program itself.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(os.path.dirname(HERE), "vns_farm_service.py")
sys.path.insert(0, os.path.dirname(HERE))

from farmservice import state as S  # noqa: E402
from farmservice import webapi  # noqa: E402
from farmservice.frameimage import frame_png  # noqa: E402
from farmservice.simulation import Simulation, planned_frames  # noqa: E402
from farmservice.state import Farm  # noqa: E402

OUTPUT = "/proj/scenes/images/shot"


def description(frames="1-3x1a1", layers=None, **extra):
    job = {"sceneFile": "/proj/scenes/shot.ma", "jobName": "shot", "renderOutput": OUTPUT}
    if layers is None:
        job["layers"] = [{"layerId": "beauty", "frameSettings": frames}]
    else:
        job["layers"] = layers
    job.update(extra)
    return json.dumps(job)


def read_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG; checks every chunk's CRC."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, chunks = 8, []
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %r" % kind)
        chunks.append((kind, body))
        pos += 12 + length
    if [kind for kind, _ in chunks] != [b"IHDR", b"IDAT", b"IEND"]:
        raise ValueError("unexpected chunks")
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    if (depth, colour) != (8, 2):
        raise ValueError("not 8-bit RGB")
    raw = zlib.decompress(chunks[1][1])
    stride = 1 + 3 * width
    if len(raw) != stride * height:
        raise ValueError("wrong image size")
    return width, height, [raw[i * stride + 1:(i + 1) * stride] for i in range(height)]


class Clock:
    def __init__(self):
        self.now = 100.0


class SimulationCase(unittest.TestCase):
    """A farm with one signed-in account whose storage folder is a temporary one."""

    def setUp(self):
        self.storage = tempfile.mkdtemp(prefix="farmsim-")
        self.addCleanup(shutil.rmtree, self.storage, True)
        self.farm = Farm("http://127.0.0.1:1")
        self.farm.load({"accounts": [{"username": "ann", "password": "pw"}],
                        "storage_folders": {"ann": self.storage},
                        "simulation": {"enabled": True, "ms_per_frame": 1000, "slots": 2}})
        self.clock = Clock()
        self.sim = Simulation(self.farm, clock=lambda: self.clock.now)
        reply = self.call("/api/user/login", username="ann", password="pw")
        self.token = reply["data"]["token"]

    def call(self, path, **fields):
        fields = {key: str(value) for key, value in fields.items()}
        if path != "/api/user/login":
            fields.update(username="ann", token=self.token)
        status, reply = webapi.handle(self.farm, "POST", path, fields)
        self.assertEqual(status, 200)
        return reply

    def submit(self, text=None):
        reply = self.call("/api/job/submit", job=description() if text is None else text)
        return reply["data"]["job"][0]

    def at(self, seconds):
        """Steps the simulation at that many seconds after the start."""
        self.clock.now = 100.0 + seconds
        self.sim.step(self.clock.now)

    def job(self, job_id):
        return self.farm.job(job_id)

    def frame_states(self, job_id):
        return [frame["frame_status"] for frame in self.job(job_id)["frames"]]

    def listed(self, job_id):
        reply = self.call("/api/job/outputv2", id=job_id)
        return [entry["file"] for entry in reply["data"]["files"]], reply["data"]["total"]


class FramesOfDescription(unittest.TestCase):
    def test_frames_named(self):
        cases = [
            ("one part", {"layers": [{"layerId": "a", "frameSettings": "1-4x1a1"}]},
             [("a", 1), ("a", 2), ("a", 3), ("a", 4)]),
            ("step, single frame, a dropped two-field part and a repeat",
             {"frameSettings": "7,10-14x2a5,3-4,10"}, [("", 7), ("", 10), ("", 12), ("", 14)]),
            ("merged layers render each", {"layers": [{"layerId": "a,b", "frameSettings": "2-3x1a1"}]},
             [("a", 2), ("a", 3), ("b", 2), ("b", 3)]),
            ("the four single keys", {"startFrame": 5, "stopFrame": 9, "byFrame": 2},
             [("", 5), ("", 7), ("", 9)]),
            ("a layer without frames takes the job's",
             {"startFrame": 1, "stopFrame": 2, "layers": [{"layerId": "a"}]}, [("a", 1), ("a", 2)]),
            ("end before start", {"startFrame": 5, "stopFrame": 1}, []),
            ("nothing named", {"jobName": "x"}, []),
            ("not a map", ["1-2x1"], []),
        ]
        for name, job, expected in cases:
            with self.subTest(name):
                self.assertEqual(planned_frames(job), expected)

    def test_huge_range_is_cut(self):
        self.assertEqual(len(planned_frames({"frameSettings": "1-99999999x1a1"})), 10000)


class JobLifecycle(SimulationCase):
    def test_frames_render_one_at_a_time_into_the_storage_folder(self):
        job_id = self.submit()
        job = self.job(job_id)
        self.assertEqual(job["job_status"], S.JS_WAITING)
        self.assertEqual(job["job_name"], "shot")
        self.assertEqual(self.frame_states(job_id), [S.FS_WAITING] * 3)

        self.at(0)
        self.assertEqual(job["job_status"], S.JS_RUNNING)
        self.assertEqual(self.frame_states(job_id), [S.FS_RUNNING, S.FS_WAITING, S.FS_WAITING])
        self.at(0.999)
        self.assertEqual(self.frame_states(job_id)[0], S.FS_RUNNING)
        self.assertEqual(self.listed(job_id), ([], 3))

        self.at(1.0)
        self.assertEqual(self.frame_states(job_id), [S.FS_FINISHED, S.FS_RUNNING, S.FS_WAITING])
        first = OUTPUT + "/shot.0001.png"
        self.assertEqual(self.listed(job_id), ([first], 3))
        with open(os.path.join(self.storage, first.lstrip("/")), "rb") as image:
            self.assertEqual(image.read(), frame_png(job["job_increasement"], 1))
        info = self.call("/api/job/multijobinfo", **{"id[0]": job_id})["data"]["jobs"][0]
        self.assertEqual((info["job_frame_assigned"], info["job_frame_finished"], info["job_frame_failed"],
                          info["job_frame_left"], info["job_status"]),
                         (1, 1, 0, 1, S.JS_RUNNING))

        # A late pass catches up frame by frame, without gaps.
        self.at(3.0)
        self.assertEqual(job["job_status"], S.JS_FINISHED)
        files, total = self.listed(job_id)
        self.assertEqual(files, [OUTPUT + "/shot.%04d.png" % n for n in (1, 2, 3)])
        self.assertEqual(total, 3)
        info = self.call("/api/job/multijobinfo", **{"id[0]": job_id})["data"]["jobs"][0]
        self.assertEqual((info["job_frame_assigned"], info["job_frame_finished"], info["job_frame_failed"],
                          info["job_frame_left"], info["job_status"]), (0, 3, 0, 0, S.JS_FINISHED))
        self.assertFalse([name for name in os.listdir(os.path.join(self.storage, OUTPUT.lstrip("/")))
                          if name.endswith(".part")])

    def test_zip_reply_packs_the_rendered_frames(self):
        job_id = self.submit()
        self.at(0)
        self.at(3)
        reply = self.call("/api/file/zip", **{"id[0]": job_id})["data"][job_id]
        self.assertEqual(reply["status"], 2)
        with zipfile.ZipFile(os.path.join(self.storage, reply["path"].lstrip("/"))) as archive:
            self.assertEqual(sorted(archive.namelist()),
                             [OUTPUT.lstrip("/") + "/shot.%04d.png" % n for n in (1, 2, 3)])
            self.assertEqual(archive.read(OUTPUT.lstrip("/") + "/shot.0002.png"),
                             frame_png(self.job(job_id)["job_increasement"], 2))

    def test_layers_get_folders_of_their_own(self):
        job_id = self.submit(description(layers=[{"layerId": "a,b", "frameSettings": "4"}]))
        self.at(0)
        self.at(2)
        self.assertEqual(self.listed(job_id)[0], [OUTPUT + "/a/shot.0004.png", OUTPUT + "/b/shot.0004.png"])

    def test_at_most_slots_jobs_run(self):
        first, second, third = self.submit(), self.submit(), self.submit()
        self.at(0)
        states = lambda: [self.job(j)["job_status"] for j in (first, second, third)]
        self.assertEqual(states(), [S.JS_RUNNING, S.JS_RUNNING, S.JS_WAITING])
        self.at(2.5)
        self.assertEqual(states(), [S.JS_RUNNING, S.JS_RUNNING, S.JS_WAITING])
        self.at(3)
        self.assertEqual(states(), [S.JS_FINISHED, S.JS_FINISHED, S.JS_RUNNING])
        self.at(6)
        self.assertEqual(states(), [S.JS_FINISHED] * 3)

    def test_zero_ms_per_frame_renders_at_once(self):
        self.farm.merge({"simulation": {"enabled": True, "ms_per_frame": 0}})
        job_id = self.submit(description("1-10x1a1"))
        self.at(0)
        self.assertEqual(self.job(job_id)["job_status"], S.JS_FINISHED)
        self.assertEqual(len(self.listed(job_id)[0]), 10)

    def test_a_new_pace_retimes_the_running_frame(self):
        self.farm.merge({"simulation": {"enabled": True, "ms_per_frame": 3600000}})
        job_id = self.submit(description("1-4x1a1"))
        self.at(0)
        self.at(60)
        self.assertEqual(self.frame_states(job_id), [S.FS_RUNNING] + [S.FS_WAITING] * 3)
        self.farm.merge({"simulation": {"enabled": True, "ms_per_frame": 0}})
        self.at(60.001)
        self.assertEqual(self.job(job_id)["job_status"], S.JS_FINISHED)
        self.assertEqual(len(self.listed(job_id)[0]), 4)

    def test_failing_frames_and_restart_failed(self):
        self.farm.merge({"simulation": {"enabled": True, "fail_frames": [2]}})
        job_id = self.submit()
        self.at(0)
        self.at(3)
        job = self.job(job_id)
        self.assertEqual(self.frame_states(job_id), [S.FS_FINISHED, S.FS_FAILED, S.FS_FINISHED])
        self.assertEqual(job["job_status"], S.JS_FAILED)
        self.assertEqual(self.listed(job_id), ([OUTPUT + "/shot.0001.png", OUTPUT + "/shot.0003.png"], 2))

        self.farm.merge({"simulation": {"enabled": True}})
        self.call("/api/frame/resetfailed", id=job_id)
        self.at(3)
        self.assertEqual(job["job_status"], S.JS_RUNNING)
        self.assertEqual(self.frame_states(job_id)[1], S.FS_RUNNING)
        self.at(4)
        self.assertEqual(job["job_status"], S.JS_FINISHED)
        self.assertEqual(len(self.listed(job_id)[0]), 3)


class Operations(SimulationCase):
    def test_pause_and_resume(self):
        job_id = self.submit()
        self.at(0)
        self.at(1.5)
        self.call("/api/job/stop", id=job_id)
        self.at(1.6)
        self.assertEqual(self.frame_states(job_id), [S.FS_FINISHED, S.FS_WAITING, S.FS_WAITING])
        self.at(30)
        self.assertEqual(self.frame_states(job_id), [S.FS_FINISHED, S.FS_WAITING, S.FS_WAITING])
        self.assertEqual(self.job(job_id)["job_status"], S.JS_PAUSE)
        # Resumed, the frame that was cut off renders whole again.
        self.call("/api/job/recover", id=job_id)
        self.at(31)
        self.assertEqual(self.frame_states(job_id), [S.FS_FINISHED, S.FS_RUNNING, S.FS_WAITING])
        self.at(31.99)
        self.assertEqual(self.frame_states(job_id)[1], S.FS_RUNNING)
        self.at(33)
        self.assertEqual(self.job(job_id)["job_status"], S.JS_FINISHED)

    def test_a_paused_job_frees_its_slot(self):
        self.farm.merge({"simulation": {"enabled": True, "slots": 1}})
        first, second = self.submit(), self.submit()
        self.at(0)
        self.call("/api/job/stop", id=first)
        self.at(0.5)
        self.assertEqual(self.job(second)["job_status"], S.JS_RUNNING)

    def test_frame_operations(self):
        cases = [
            # (name, operation, its frame, time it is sent, expected listing at the end)
            ("a skipped waiting frame is left out", "/api/frame/skip", 3, 0.5, [1, 2]),
            ("a skipped running frame stops", "/api/frame/skip", 1, 0.5, [2, 3]),
            ("a reset finished frame renders again", "/api/frame/reset", 1, 3.5, [1, 2, 3]),
        ]
        for name, path, number, when, expected in cases:
            with self.subTest(name):
                job_id = self.submit()
                start = self.clock.now - 100.0
                self.at(start)
                self.at(start + when)
                self.call(path, **{"id[0]": "%s-%d" % (job_id, number)})
                self.at(start + when)
                self.at(start + 10)
                self.assertIn(self.job(job_id)["job_status"], (S.JS_FINISHED,))
                self.assertEqual(self.listed(job_id)[0], [OUTPUT + "/shot.%04d.png" % n for n in expected])

    def test_restart_and_full_render_run_the_job_again(self):
        for path in ("/api/job/restart", "/api/job/fast"):
            with self.subTest(path):
                job_id = self.submit()
                start = self.clock.now - 100.0
                self.at(start)
                self.at(start + 1.5)
                self.call("/api/job/stop", id=job_id)
                self.at(start + 1.5)
                self.call(path, id=job_id)
                self.at(start + 2)
                self.assertEqual(self.job(job_id)["job_status"], S.JS_RUNNING)
                self.at(start + 4)
                self.assertEqual(self.job(job_id)["job_status"], S.JS_FINISHED)

    def test_a_deleted_job_renders_no_more(self):
        job_id = self.submit()
        self.at(0)
        self.call("/api/job/delete", id=job_id)
        self.at(10)
        self.assertEqual(self.frame_states(job_id), [S.FS_WAITING] * 3)
        self.assertEqual(self.listed(job_id)[0], [])


class SwitchedOff(SimulationCase):
    def test_off_jobs_stay_as_records(self):
        self.farm.merge({"simulation": {"enabled": False}})
        job_id = self.call("/api/job/submit", job=description(), frame_count=2)["data"]["job"][0]
        self.at(0)
        self.at(100)
        job = self.job(job_id)
        self.assertEqual((job["job_status"], len(job["frames"]), job["output_files"]), (S.JS_WAITING, 2, []))
        self.assertNotIn("simulated", job)

    def test_seeded_jobs_keep_their_states(self):
        self.farm.merge({"jobs": [{"job_id": "7", "owner": "ann", "frame_count": 3, "frames_finished": 1,
                                   "job_status": S.JS_RUNNING}]})
        self.at(0)
        self.at(100)
        self.assertEqual(self.job("7")["job_status"], S.JS_RUNNING)
        self.assertEqual(self.frame_states("7"), [S.FS_FINISHED, S.FS_WAITING, S.FS_WAITING])

    def test_listed_files_are_sound_unless_seeded_damaged(self):
        # The client reads a non-zero "isNormal" as a damaged image.
        self.farm.merge({"jobs": [{"job_id": "9", "owner": "ann", "job_status": S.JS_FINISHED,
                                   "output_files": [{"file": "/o/a.exr", "status": 2},
                                                    {"file": "/o/b.exr", "status": 2, "isNormal": 1}]}]})
        job_id = self.submit()
        self.at(0)
        self.at(3)
        for job, expected in (("9", [0, 1]), (job_id, [0, 0, 0])):
            with self.subTest(job):
                files = self.call("/api/job/outputv2", id=job)["data"]["files"]
                self.assertEqual([entry["isNormal"] for entry in files], expected)

    def test_switched_off_mid_job_stops_it(self):
        job_id = self.submit()
        self.at(0)
        self.farm.merge({"simulation": {"enabled": False}})
        self.at(10)
        self.assertEqual(self.frame_states(job_id)[0], S.FS_RUNNING)
        self.assertEqual(self.listed(job_id)[0], [])

    def test_no_storage_folder_lists_nothing(self):
        self.farm.merge({"storage_folders": {}})
        job_id = self.submit()
        self.at(0)
        self.at(3)
        self.assertEqual(self.job(job_id)["job_status"], S.JS_FINISHED)
        self.assertEqual(self.listed(job_id), ([], 0))


class FrameImage(unittest.TestCase):
    def test_png_shows_job_and_frame(self):
        width, height, rows = read_png(frame_png("5001", 3))
        self.assertEqual((width, height), (192, 108))
        self.assertGreater(sum(row.count(b"\xec\xef\xf4") for row in rows), 100)
        # The numbers are drawn: another frame or job gives other pixels.
        self.assertNotEqual(rows, read_png(frame_png("5001", 4))[2])
        self.assertNotEqual(rows, read_png(frame_png("5002", 3))[2])
        self.assertEqual(frame_png("5001", 3), frame_png("5001", 3))


class ServiceProgram(unittest.TestCase):
    """The service program with --render: its own thread renders."""

    def start(self, *arguments):
        process = subprocess.Popen([sys.executable, SERVICE, *arguments], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)

        def stop():
            process.terminate()
            process.wait(10)
            process.stdout.close()
        self.addCleanup(stop)
        line = process.stdout.readline()
        self.assertTrue(line.startswith("VNS_FARM_SERVICE "), line)
        return line.split()[1]

    def post(self, url, fields=None, body=None):
        data = json.dumps(body).encode() if body is not None else urllib.parse.urlencode(fields or {}).encode()
        with urllib.request.urlopen(url, data, timeout=10) as reply:
            return json.loads(reply.read().decode())

    def get(self, url):
        with urllib.request.urlopen(url, timeout=10) as reply:
            return json.loads(reply.read().decode())

    def wait_for(self, predicate, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.02)
        self.fail("not reached in %d s" % seconds)

    def sign_in(self, base):
        token = self.post(base + "/api/user/login", {"username": "demo", "password": "demo"})["data"]["token"]
        return {"username": "demo", "token": token}

    def jobs(self, base):
        return {job["job_id"]: job for job in self.get(base + "/control/state")["jobs"]}

    def test_render_slots(self):
        # Frames of a minute: what is seen running stays so while the test looks.
        base = self.start("--render", "--render-ms-per-frame", "60000", "--render-slots", "1")
        auth = self.sign_in(base)
        first = self.post(base + "/api/job/submit", dict(auth, job=description("1-3x1a1")))["data"]["job"][0]
        second = self.post(base + "/api/job/submit", dict(auth, job=description("5")))["data"]["job"][0]
        self.wait_for(lambda: self.jobs(base)[first]["job_status"] == S.JS_RUNNING)
        self.assertEqual(self.jobs(base)[second]["job_status"], S.JS_WAITING)

    def test_render_to_the_end_and_switch_off(self):
        storage = tempfile.mkdtemp(prefix="farmsim-")
        self.addCleanup(shutil.rmtree, storage, True)
        base = self.start("--render", "--render-ms-per-frame", "20", "--fail-frames", "2")
        self.post(base + "/control/state", body={"storage_folders": {"demo": storage}})
        auth = self.sign_in(base)
        job_id = self.post(base + "/api/job/submit", dict(auth, job=description("1-3x1a1")))["data"]["job"][0]
        self.wait_for(lambda: self.jobs(base)[job_id]["job_status"] == S.JS_FAILED)
        files = self.post(base + "/api/job/outputv2", dict(auth, id=job_id))["data"]["files"]
        self.assertEqual([entry["file"] for entry in files], [OUTPUT + "/shot.0001.png", OUTPUT + "/shot.0003.png"])
        self.assertTrue(os.path.isfile(os.path.join(storage, OUTPUT.lstrip("/"), "shot.0003.png")))

        # Switched off through the control interface, a new job stays a record.
        self.post(base + "/control/state", body={"simulation": {"enabled": False}})
        other = self.post(base + "/api/job/submit", dict(auth, job=description("1")))["data"]["job"][0]
        self.assertNotIn("simulated", self.jobs(base)[other])

    def test_without_render_nothing_renders(self):
        base = self.start("--render-ms-per-frame", "0")
        job_id = self.post(base + "/api/job/submit", dict(self.sign_in(base), job=description()))["data"]["job"][0]
        job = self.jobs(base)[job_id]
        self.assertEqual(job["job_status"], S.JS_WAITING)
        self.assertNotIn("simulated", job)

    def test_bad_flags_are_refused(self):
        for arguments in (["--render-slots", "0"], ["--fail-frames", "two"], ["--render-ms-per-frame", "-1"]):
            with self.subTest(arguments):
                done = subprocess.run([sys.executable, SERVICE, *arguments], capture_output=True, timeout=20)
                self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
