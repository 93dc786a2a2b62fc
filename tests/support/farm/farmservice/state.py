"""What the farm holds, and the records it answers with.

The state is plain JSON so that tests can send it whole, read it back and
compare. Strings may hold "{base}", which is replaced with the service's own
address when the value is served (sub-center storage addresses point back
at this service).
"""

import copy
import secrets
import threading
import time

# Job and frame states as the client reads them.
JS_WAITING, JS_RUNNING, JS_PAUSE, JS_FINISHED, JS_DELETED = 0, 1, 2, 4, 5
JS_WAIT_FORMAL, JS_FAILED, JS_ARREARS, JS_PAUSE_ARREARS, JS_TIMEOUT = 6, 7, 8, 9, 10
FS_WAITING, FS_RUNNING, FS_FINISHED, FS_FAILED, FS_TERMINATED, FS_SKIPPED = 0, 1, 2, 3, 4, 5

# The storage application key the shipped client configuration carries.
DEFAULT_STORAGE_APPKEY = "VNZQ"

ACCOUNT_DEFAULTS = {
    "login": "",            # a second name the account signs in with (empty: the user name only)
    "token": "",            # web token handed out at sign-in (empty: a fresh one per sign-in)
    "root": "",             # root on the Aspera server (empty: "/<username>")
    "storage_root": "",     # root path on the storage back end (empty: "/storage/<username>")
    "access_id": "",        # storage credentials (empty: fresh ones per storage sign-in)
    "access_token": "",
    "aspera_user": "",
    "aspera_secret": "",
    "auth_key": "",
    "balance": 100.0,
    "rmb_balance": "100.00",
    "xeb_balance": "0",
    "balance_enough": True,
    "bind_xeb": False,
    "bind_xeb_beside": False,  # user info sends "isBindToXeb" beside "userInfo", not inside it
    "studio": "",
    "arrears": False,       # recover, restart and full render are refused while set
    "max_jobs": 1000,
    "transfer_types": {
        "TRANSMISSION_TYPE_RUXO": {"max_upload_speed": 100, "max_download_speed": 100},
    },
    "projects": [{"project_pool": "pool-1", "project_name": "Default project"}],
    "pools": [{"pool_type": 0, "pool_id": "pool-1", "pool_name": "Default pool"}],
    "notice": {"news_id": "", "news_title": "", "news_content": ""},
}

JOB_DEFAULTS = {
    "job_increasement": "",
    "job_type": "Maya2018",
    "job_name": "",
    "job_submit_time": "2026-01-01 00:00:00",
    "job_end_time": "",      # when the job finished, failed or was stopped; empty while it is not over
    "job_progress": 0,
    "job_frame_assigned": 0,
    "job_frame_finished": 0,
    "job_frame_failed": 0,
    "job_frame_left": 0,
    "job_status": JS_WAITING,
    "is_timeout": False,
    "job_priority": 0,
    "job_cost": None,
    "job_cost_unit": "RMB",
    "owner": "",
    "pool_id": "pool-1",
    "job_business_type": "0",
    "tags": [],
    "detail": {},
    "frames": [],
    "output_files": [],
    "output": "",
    "start_time": "",
    "restart_time": 0,
    "submitted": {},
    # The split values the job-info reply carries as "maxDatas" ({} when none):
    # "splitRender", "splitPixel", "splitBlock".
    "split": {},
}

FRAME_DEFAULTS = {
    "frame_seqid": "",
    "frame_id": "",
    "frame_requeue": "0",
    "frame_status": FS_WAITING,
    "frame_start_time": 0,
    "frame_end_time": 0,
    "total_time_str": "",
    "total_time": 0,
    "price": "0",
    "frame_cost_unit": "RMB",
}

DETAIL_STRING_KEYS = (
    "renderType", "jobName", "sceneFile", "render", "layer", "imageFormat", "imageSize",
    "filenamePrefix", "average_total_time", "projectDir", "outputDir", "extension", "poolName",
    "frames", "framePadding", "camera", "preRenderFrames", "gpus", "total_rendering_time",
)

# Fields of a job-list entry as the client reads them.
LIST_ENTRY_KEYS = (
    "job_increasement", "job_id", "job_type", "job_name", "job_submit_time", "job_progress",
    "job_frame_assigned", "job_frame_finished", "job_frame_failed", "job_frame_left",
    "job_status", "is_timeout", "job_priority", "job_cost", "job_cost_unit",
)
MULTI_INFO_KEYS = (
    "job_id", "job_frame_assigned", "job_frame_finished", "job_frame_failed",
    "job_frame_left", "job_status",
)


DEMO_GROUPS = [{"tag_id": "501", "tag_name": "Lighting"}, {"tag_id": "502", "tag_name": "Characters"}]
# Every state a job shows, in turn; the deleted one is listed only when asked for.
DEMO_STATES = (JS_WAITING, JS_RUNNING, JS_PAUSE, JS_FINISHED, JS_WAIT_FORMAL, JS_FAILED, JS_ARREARS,
               JS_PAUSE_ARREARS, JS_RUNNING, JS_FINISHED)
DEMO_SOFTWARE = ("Maya2018", "Maya2019", "Maya2020")


def demo_jobs():
    """The demo account's jobs: 45 listed (three pages of twenty) and one deleted."""
    jobs = [
        {"job_id": "1001", "owner": "demo", "job_name": "shot_010.mb", "job_status": JS_FINISHED,
         "frame_count": 10, "frames_finished": 10, "job_cost": "1.20", "tags": ["501"],
         "job_type": DEMO_SOFTWARE[0], "job_submit_time": "2026-12-01 09:00:00",
         "job_end_time": "2026-12-01 09:40:00"},
        {"job_id": "1002", "owner": "demo", "job_name": "shot_020.mb", "job_status": JS_RUNNING,
         "frame_count": 24, "frames_finished": 6, "tags": ["501"], "job_type": DEMO_SOFTWARE[0],
         "job_submit_time": "2026-12-01 10:00:00"},
    ]
    for n in range(3, 47):
        status = JS_DELETED if n == 46 else DEMO_STATES[n % len(DEMO_STATES)]
        total = 10 + n % 5 * 10
        finished = total if status == JS_FINISHED else total * (n % 4) // 4
        failed = 2 if status == JS_FAILED else 0
        over = status in (JS_FINISHED, JS_FAILED, JS_PAUSE, JS_PAUSE_ARREARS, JS_DELETED)
        job = {
            "job_id": str(1000 + n), "owner": "demo", "job_name": "shot_%03d.mb" % (n * 10),
            "job_status": status, "job_type": DEMO_SOFTWARE[n % len(DEMO_SOFTWARE)],
            "job_business_type": str(n % 2), "job_priority": n % 3,
            "job_frame_assigned": 1 if status == JS_RUNNING else 0, "job_frame_finished": finished,
            "job_frame_failed": failed,
            "job_frame_left": max(0, total - finished - failed - (1 if status == JS_RUNNING else 0)),
            "job_submit_time": "2026-12-%02d %02d:%02d:00" % (1 + n % 12, 8 + n % 10, n % 60),
            "job_end_time": "2026-12-%02d %02d:%02d:00" % (1 + n % 12, 9 + n % 10, n % 60) if over else "",
            # Settled jobs carry their cost; the others wait for settlement.
            "job_cost": "%d.%02d" % (n % 7, n * 13 % 100) if over else None,
            "is_timeout": status == JS_RUNNING and n % 3 == 0,
            "tags": ["501"] if n % 5 == 0 else (["502"] if n % 5 == 1 else []),
        }
        jobs.append(job)
    return jobs


def demo_state():
    """The state a fresh service starts with: one account to sign in with, its jobs and groups."""
    state = empty_state()
    state["accounts"] = [{"username": "demo", "password": "demo"}]
    state["jobs"] = demo_jobs()
    state["groups"] = [dict(group, owner="demo") for group in DEMO_GROUPS]
    return state


def empty_state():
    return {
        "accounts": [],
        "jobs": [],
        "groups": [],
        "files": {},          # username -> {remote path: {"size": int}}
        "storage_folders": {},  # username -> local folder that holds the account's stored files
        "subcenters": [
            {"id": 1, "qns": "{base}/quillnest/", "udtServer": [{"ip": "127.0.0.1", "port": 10000}]},
        ],
        "latest_version": "3.0.0",
        "storage": {"appkey": DEFAULT_STORAGE_APPKEY},
        "zips": {},           # zip id -> {"job_id", "status", "path", "record"}
        "unzips": {},         # unpack task id -> {"status", "fields"}
        "options": {
            "filecheck_as_object": False,   # answer file checks with an object instead of an array
            "zip_status": 2,                # state of a new output archive (1 making, 2 done, 3 failed)
            "unzip_status": None,           # state of a new unpack task (2 done, 3 failed, else running);
                                            # None: 7z's result in a storage folder, else 2
            "unzip_polls": 0,               # unzipList polls that answer 1 before the result (0: at once)
            "submit_time": "",              # "job_submit_time" of a new job, "YYYY-MM-DD hh:mm:ss"
                                            # (empty: the local time at submission)
        },
    }


def expand(value, base):
    if isinstance(value, str):
        return value.replace("{base}", base)
    if isinstance(value, list):
        return [expand(v, base) for v in value]
    if isinstance(value, dict):
        return {k: expand(v, base) for k, v in value.items()}
    return value


def _new_secret():
    return secrets.token_hex(12)


class Farm:
    """The farm's state and the bookkeeping around it, behind one lock."""

    def __init__(self, base):
        self.lock = threading.RLock()
        # Counts the clears of the fault rules; a pause that lasts "until
        # cleared" waits on it (see faults.py).
        self.faults_cleared = threading.Condition(self.lock)
        self.fault_clears = 0
        self.base = base
        self.requests = []
        self.faults = []
        self.held = []              # requests whose command ran and whose answer is held back ("hold_reply_ms")
        self.update_files = {}      # installer name below /update/ -> its bytes (see updates.py)
        self.sessions = {}          # web token -> user name
        self.storage_sessions = {}  # storage access token -> (user name, access id)
        self._seq = 0
        self._ids = 5000
        self.load(demo_state())

    def clear_faults(self):
        """Removes every fault rule and ends the pauses that wait for that."""
        with self.lock:
            self.faults.clear()
            self.fault_clears += 1
            self.faults_cleared.notify_all()

    def pause(self, fault, clears, key="delay_ms"):
        """The pause a rule asks for before its command (or, with key
        "hold_reply_ms", before its answer); one "until_cleared" also ends
        once the rules have been cleared since clears was read."""
        seconds = float(fault[key]) / 1000.0
        if not fault.get("until_cleared"):
            time.sleep(seconds)
            return
        with self.lock:
            self.faults_cleared.wait_for(lambda: self.fault_clears != clears, seconds)

    # -- state ---------------------------------------------------------------

    def load(self, seed):
        """Replaces the whole state with seed (missing parts empty) and forgets sessions."""
        with self.lock:
            state = empty_state()
            for key, value in (seed or {}).items():
                if key == "options":
                    state["options"].update(value)
                else:
                    state[key] = copy.deepcopy(value)
            self.state = state
            self.state["accounts"] = [self.normalise_account(a) for a in state["accounts"]]
            self.state["jobs"] = [self.normalise_job(j) for j in state["jobs"]]
            self.sessions.clear()
            self.storage_sessions.clear()

    def merge(self, part):
        """Replaces the top-level parts that part names, keeping the rest."""
        with self.lock:
            for key, value in part.items():
                if key == "options":
                    self.state["options"].update(value)
                elif key == "accounts":
                    self.state["accounts"] = [self.normalise_account(a) for a in value]
                elif key == "jobs":
                    self.state["jobs"] = [self.normalise_job(j) for j in value]
                else:
                    self.state[key] = copy.deepcopy(value)

    def snapshot(self):
        with self.lock:
            result = copy.deepcopy(self.state)
            result["sessions"] = dict(self.sessions)
            result["held_replies"] = [dict(entry) for entry in self.held]
            return result

    def next_id(self):
        with self.lock:
            self._ids += 1
            return str(self._ids)

    def last_id(self):
        """The last number next_id handed out."""
        with self.lock:
            return self._ids

    def restore(self, kept, last_id=None):
        """Takes a state kept from an earlier run (statefile.py): as load() does, and numbering
        goes on after the last number that run handed out and after every id the state holds."""
        with self.lock:
            # A kept state that does not read leaves the farm as it was.
            previous = self.state
            try:
                self.load(kept)
                numbers = [self._ids, int(last_id or 0)]
                for part, key in (("jobs", "job_id"), ("groups", "tag_id")):
                    numbers += [int(r[key]) for r in self.state[part] if str(r.get(key, "")).isdigit()]
                for part in ("zips", "unzips"):
                    numbers += [int(key) for key in self.state[part] if str(key).isdigit()]
            except Exception:
                self.state = previous
                raise
            self._ids = max(numbers)

    def submit_time(self):
        """The "job_submit_time" a job submitted now gets: the "submit_time" option, else the local time."""
        fixed = self.state["options"].get("submit_time")
        if isinstance(fixed, str) and fixed.strip():
            return fixed.strip()
        return time.strftime("%Y-%m-%d %H:%M:%S")

    def normalise_account(self, account):
        result = copy.deepcopy(ACCOUNT_DEFAULTS)
        result.update(copy.deepcopy(account))
        name = result.get("username", "")
        if not result["root"]:
            result["root"] = "/" + name
        if not result["storage_root"]:
            result["storage_root"] = "/storage/" + name
        if not result["aspera_user"]:
            result["aspera_user"] = name
        if not result["aspera_secret"]:
            result["aspera_secret"] = _new_secret()
        if not result["auth_key"]:
            result["auth_key"] = _new_secret()
        return result

    def normalise_job(self, job):
        result = copy.deepcopy(JOB_DEFAULTS)
        result.update(copy.deepcopy(job))
        if not result.get("job_id"):
            result["job_id"] = self.next_id()
        job_id = str(result["job_id"])
        result["job_id"] = job_id
        if not result["job_increasement"]:
            result["job_increasement"] = job_id
        if not result["job_name"]:
            result["job_name"] = "job_%s" % job_id
        if not result["owner"] and self.state.get("accounts"):
            result["owner"] = self.state["accounts"][0]["username"]
        # "frame_count" (with "frames_finished") is a shorthand for seeding frames.
        count = int(result.pop("frame_count", 0) or 0)
        finished = int(result.pop("frames_finished", 0) or 0)
        if count and not result["frames"]:
            result["frames"] = [
                {"frame_seqid": str(i + 1), "frame_id": "%s-%d" % (job_id, i + 1),
                 "frame_status": FS_FINISHED if i < finished else FS_WAITING}
                for i in range(count)
            ]
        frames = []
        for frame in result["frames"]:
            entry = copy.deepcopy(FRAME_DEFAULTS)
            entry.update(frame)
            frames.append(entry)
        result["frames"] = frames
        detail = {key: "" for key in DETAIL_STRING_KEYS}
        detail.update({"jobId": job_id, "jobName": result["job_name"], "preRender": False,
                       "splitRender": False, "splitPixel": 0, "splitBlock": 0})
        detail.update(result["detail"])
        result["detail"] = detail
        return result

    # -- look-ups --------------------------------------------------------------

    def account(self, name):
        for account in self.state["accounts"]:
            if name and (account["username"] == name or account.get("login") == name):
                return account
        return None

    def job(self, job_id, owner=None):
        # Jobs indexed by id: a poll of thousands of ids would scan them all
        # for each. The index follows the list (replaced or grown).
        jobs = self.state["jobs"]
        index = getattr(self, "_job_index", None)
        if index is None or index[0] is not jobs or index[1] != len(jobs):
            by_id = {}
            for job in jobs:
                by_id.setdefault(job["job_id"], []).append(job)
            index = (jobs, len(jobs), by_id)
            self._job_index = index
        for job in index[2].get(str(job_id), ()):
            if owner is None or job["owner"] == owner:
                return job
        return None

    def jobs_of(self, owner):
        return [job for job in self.state["jobs"] if job["owner"] == owner]

    @staticmethod
    def frame_counts(job):
        frames = job["frames"]
        if not frames:
            return (job["job_frame_assigned"], job["job_frame_finished"],
                    job["job_frame_failed"], job["job_frame_left"], job["job_progress"])
        # The four counts share the job's frames out: the client shows their
        # sum as the job's total and reads finished / sum as its progress.
        assigned = sum(1 for f in frames if f["frame_status"] == FS_RUNNING)
        finished = sum(1 for f in frames if f["frame_status"] == FS_FINISHED)
        failed = sum(1 for f in frames if f["frame_status"] == FS_FAILED)
        left = sum(1 for f in frames if f["frame_status"] == FS_WAITING)
        progress = finished * 100 // len(frames)
        return assigned, finished, failed, left, progress

    def list_entry(self, job, keys=LIST_ENTRY_KEYS):
        assigned, finished, failed, left, progress = self.frame_counts(job)
        entry = dict(job)
        entry.update({"job_frame_assigned": assigned, "job_frame_finished": finished,
                      "job_frame_failed": failed, "job_frame_left": left, "job_progress": progress})
        return {key: entry[key] for key in keys}

    # -- bookkeeping ---------------------------------------------------------------

    def record(self, entry):
        with self.lock:
            self._seq += 1
            entry["seq"] = self._seq
            entry["time"] = time.time()
            self.requests.append(entry)
