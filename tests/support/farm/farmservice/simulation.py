"""The render simulation: submitted jobs render, a frame at a time.

While it is on, a job the web API accepts is marked "simulated": its frames
come from its description (the "job" field) and it goes waiting, running,
finished. At most "slots" jobs run at once; a running job renders its
waiting frames one after the other, each "ms_per_frame" long. A finished
frame leaves a small PNG (frameimage.py) in the owner's storage folder at
the job's output path and joins the job's output listing; a frame whose
number is in "fail_frames" fails instead. A job whose frames are all done
is finished, or failed when one of them failed.

The job and frame operations of the web API change the records; the
simulation follows them: a job that is paused or deleted stops its running
frame, a waiting job starts again, frames set back to waiting are rendered
again (a finished or failed job then runs again), skipped frames are left
out. Jobs that tests seed are never marked, so they keep the states given.

The settings are the state's "simulation" part, over the service's own
defaults (its command line):
  {"enabled": bool, "ms_per_frame": int, "slots": int, "fail_frames": [int]}
A changed "ms_per_frame" also re-times the frames rendering at the time, so
a test can hold a job running with a long pace and let it end with 0.
A test switches the simulation off with POST /control/state
{"simulation": {"enabled": false}}.
"""

import os
import re
import threading
import time

from . import state as S
from . import storefolder
from .frameimage import frame_png

DEFAULTS = {"enabled": False, "ms_per_frame": 1000, "slots": 2, "fail_frames": []}

# A description naming more frames than this gets only the first ones.
MAX_FRAMES = 10000
# The loop wakes at least this often, so that operations show at once.
MAX_WAIT_S = 0.25

_FIELD_SEPARATORS = re.compile(r"-|x|a")


def settings(farm):
    """The simulation's settings in force: the state's over the service's defaults."""
    result = dict(getattr(farm, "simulation_defaults", DEFAULTS))
    given = farm.state.get("simulation")
    if isinstance(given, dict):
        result.update(given)
    return result


def _to_int(value, default=0):
    try:
        return int(str(value).strip())
    except (TypeError, ValueError):
        return default


def frames_of_text(text):
    """Frame numbers of a frame-settings text: parts "start-endxstep[aper-task]" or one frame."""
    numbers = []
    for part in str(text or "").split(","):
        fields = [field for field in _FIELD_SEPARATORS.split(part.strip()) if field]
        if len(fields) == 1:
            numbers.append(_to_int(fields[0]))
        elif len(fields) in (3, 4):
            start, end, step = _to_int(fields[0]), _to_int(fields[1]), max(1, _to_int(fields[2], 1))
            frame = start
            while frame <= end and len(numbers) < MAX_FRAMES:
                numbers.append(frame)
                frame += step
        if len(numbers) >= MAX_FRAMES:
            break
    seen = set()
    return [n for n in numbers[:MAX_FRAMES] if not (n in seen or seen.add(n))]


def _frames_of_map(entry):
    """Frame numbers a description (or one of its layers) names; empty when it names none."""
    if entry.get("frameSettings"):
        numbers = frames_of_text(entry["frameSettings"])
        if numbers:
            return numbers
    if "startFrame" in entry and "stopFrame" in entry:
        start, end = _to_int(entry["startFrame"]), _to_int(entry["stopFrame"])
        step = max(1, _to_int(entry.get("byFrame"), 1))
        return frames_of_text("%d-%dx%d" % (start, end, step)) if end >= start else []
    return []


def planned_frames(description):
    """(layer name, frame number) pairs a job description asks for, in render order."""
    if not isinstance(description, dict):
        return []
    planned = []
    layers = description.get("layers")
    if isinstance(layers, list):
        for layer in layers:
            if not isinstance(layer, dict):
                continue
            numbers = _frames_of_map(layer) or _frames_of_map(description)
            # Layers that share settings travel as one entry, "a,b".
            for name in [n for n in str(layer.get("layerId", "")).split(",") if n] or [""]:
                planned.extend((name, number) for number in numbers)
    if not planned:
        planned = [("", number) for number in _frames_of_map(description)]
    return planned[:MAX_FRAMES]


def accept(farm, job):
    """Marks a job the web API has just created, while the simulation is on."""
    if not settings(farm).get("enabled"):
        return
    description = job.get("job_json") if isinstance(job.get("job_json"), dict) else {}
    planned = planned_frames(description)
    job["simulated"] = True
    job_id = job["job_id"]
    if planned:
        job["frames"] = [dict(S.FRAME_DEFAULTS, frame_seqid=str(i + 1), frame_id="%s-%d" % (job_id, i + 1),
                              frame_number=number, layer_name=layer)
                         for i, (layer, number) in enumerate(planned)]
    else:
        for i, frame in enumerate(job["frames"]):
            frame.update(frame_number=i + 1, layer_name="")
    job["output"] = str(description.get("renderOutput") or job.get("output") or "/output/%s" % job_id)
    scene = os.path.basename(str(description.get("sceneFile") or "").replace("\\", "/"))
    name = str(description.get("jobName") or os.path.splitext(scene)[0] or "")
    if name and not job.get("submitted", {}).get("job_name"):
        job["job_name"] = name
        job["detail"]["jobName"] = name
    job["detail"]["outputDir"] = job["output"]
    job["job_submit_time"] = farm.submit_time()


class Simulation:
    """Advances the simulated jobs of one farm; step() with the current time does one pass."""

    def __init__(self, farm, clock=time.monotonic):
        self.farm = farm
        self.clock = clock
        self._running = {}  # job id -> (frame id, monotonic time it is due)
        self._ms = None  # the pace the running frames were timed with
        self._stop = threading.Event()
        self._thread = None

    # -- the loop ----------------------------------------------------------------

    def start(self):
        self._thread = threading.Thread(target=self._loop, name="render-simulation", daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(5)

    def _loop(self):
        while not self._stop.is_set():
            wait = self.step(self.clock())
            self._stop.wait(MAX_WAIT_S if wait is None else min(MAX_WAIT_S, max(0.005, wait)))

    # -- one pass ------------------------------------------------------------------

    def step(self, now):
        """Advances every simulated job to now; the seconds until the next frame is due, or None."""
        farm = self.farm
        with farm.lock:
            config = settings(farm)
            if not config.get("enabled"):
                self._running.clear()
                return None
            ms = max(0, _to_int(config.get("ms_per_frame"), DEFAULTS["ms_per_frame"]))
            slots = max(1, _to_int(config.get("slots"), DEFAULTS["slots"]))
            if ms != self._ms:
                # A new pace holds for the frames rendering now too: they
                # start again with it.
                self._running.clear()
                self._ms = ms
            failing = {_to_int(n, None) for n in config.get("fail_frames") or []}
            jobs = [job for job in farm.state["jobs"] if job.get("simulated")]
            known = {job["job_id"] for job in jobs}
            for job_id in list(self._running):
                if job_id not in known:
                    del self._running[job_id]
            active = []
            for job in jobs:
                status = job["job_status"]
                if status in (S.JS_FINISHED, S.JS_FAILED) and self._waiting(job):
                    job["job_status"] = status = S.JS_WAITING
                if status == S.JS_RUNNING:
                    active.append(job)
                elif status != S.JS_WAITING:
                    self._halt(job)
            due = []
            pending = list(active)  # running jobs this pass has not advanced yet
            # A job that ends frees its slot for a waiting one in the same pass.
            for _ in range(len(jobs) + 1):
                running = sum(1 for job in jobs if job["job_status"] == S.JS_RUNNING)
                for job in jobs:
                    if running >= slots:
                        break
                    if job["job_status"] == S.JS_WAITING:
                        self._halt(job)
                        job["job_status"] = S.JS_RUNNING
                        if not job.get("start_time"):
                            job["start_time"] = time.strftime("%Y-%m-%d %H:%M:%S")
                        pending.append(job)
                        running += 1
                if not pending:
                    break
                due += [self._advance(job, now, ms / 1000.0, failing) for job in pending]
                pending = []
            due = [d for d in due if d is not None]
            for job in jobs:
                self._count_output(job)
            return max(0.0, min(due) - now) if due else None

    @staticmethod
    def _waiting(job):
        return any(f["frame_status"] == S.FS_WAITING for f in job["frames"])

    def _halt(self, job):
        """A job that does not run renders nothing: its running frame waits again."""
        self._running.pop(job["job_id"], None)
        for frame in job["frames"]:
            if frame["frame_status"] == S.FS_RUNNING:
                frame["frame_status"] = S.FS_WAITING

    def _advance(self, job, now, seconds, failing):
        """Renders the job's frames up to now; when the current one is due, or None when the job ended."""
        job_id = job["job_id"]
        for _ in range(len(job["frames"]) + 1):
            frame = next((f for f in job["frames"] if f["frame_status"] == S.FS_RUNNING), None)
            tracked = self._running.get(job_id)
            if frame is None:
                # Nothing renders yet, or the frame that did was skipped or
                # reset meanwhile: the next waiting one starts now.
                frame = next((f for f in job["frames"] if f["frame_status"] == S.FS_WAITING), None)
                if frame is None:
                    self._finish(job)
                    return None
                tracked = self._begin(job, frame, now, seconds)
            elif tracked is None or tracked[0] != frame["frame_id"]:
                tracked = self._begin(job, frame, now, seconds)
            if tracked[1] > now:
                return tracked[1]
            self._complete(job, frame, failing, seconds)
            following = next((f for f in job["frames"] if f["frame_status"] == S.FS_WAITING), None)
            if following is None:
                self._finish(job)
                return None
            # Frames follow each other without a gap, however late this pass is.
            self._begin(job, following, tracked[1], seconds)
        return self._running.get(job_id, (None, None))[1]

    def _begin(self, job, frame, start, seconds):
        frame["frame_status"] = S.FS_RUNNING
        frame["frame_start_time"] = int(time.time())
        frame["frame_end_time"] = 0
        self._running[job["job_id"]] = (frame["frame_id"], start + seconds)
        return self._running[job["job_id"]]

    def _complete(self, job, frame, failing, seconds):
        number = frame.get("frame_number", _to_int(frame.get("frame_seqid"), 0))
        frame["frame_end_time"] = int(time.time())
        frame["total_time"] = int(round(seconds))
        frame["total_time_str"] = "%ds" % frame["total_time"]
        if number in failing:
            frame["frame_status"] = S.FS_FAILED
            return
        frame["frame_status"] = S.FS_FINISHED
        self._write_output(job, frame, number)

    def _finish(self, job):
        self._running.pop(job["job_id"], None)
        failed = any(f["frame_status"] == S.FS_FAILED for f in job["frames"])
        job["job_status"] = S.JS_FAILED if failed else S.JS_FINISHED
        job["job_end_time"] = time.strftime("%Y-%m-%d %H:%M:%S")

    def _count_output(self, job):
        """The listing's total: the images there are and those still to come."""
        account = self.farm.account(job["owner"])
        pending = 0
        if account is not None and storefolder.folder_of(self.farm, account) is not None:
            pending = sum(1 for f in job["frames"] if f["frame_status"] in (S.FS_WAITING, S.FS_RUNNING))
        job["output_total"] = len(job["output_files"]) + pending

    def _write_output(self, job, frame, number):
        """Writes the frame's image into the owner's storage folder and lists it."""
        account = self.farm.account(job["owner"])
        if account is None:
            return
        layers = {f.get("layer_name", "") for f in job["frames"]}
        scene = job["job_name"].rsplit(".", 1)[0] if "." in job["job_name"] else job["job_name"]
        name = "%s.%04d.png" % (scene or "frame", number)
        folder = job["output"].rstrip("/")
        if len(layers) > 1 and frame.get("layer_name"):
            folder += "/" + frame["layer_name"]
        remote = folder + "/" + name
        local = storefolder.local_path(self.farm, account, remote)
        if local is None:
            return
        os.makedirs(os.path.dirname(local), exist_ok=True)
        partial = local + ".part"
        with open(partial, "wb") as out:
            out.write(frame_png(job["job_increasement"], number))
        # Downloads never see half an image.
        os.replace(partial, local)
        if not any(entry.get("file") == remote for entry in job["output_files"]):
            job["output_files"].append({"file": remote, "status": 2, "isNormal": 0})
