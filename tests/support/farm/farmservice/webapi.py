"""The web API: one handler per command the client sends.

A handler gets the farm, the request's fields (form or query, decoded) and the
signed-in account (None for the commands that need no sign-in), and returns
the JSON reply. Every command but sign-in, the sub-center list and the
version query needs "username" and a "token" from a sign-in of that account.
"""

import datetime
import json
import os
import secrets
import zipfile
import time

from . import simulation
from . import state as S
from . import storefolder
from . import updates

RET_OK = 200
RET_BAD_REQUEST = 400
RET_NOT_SIGNED_IN = 401
RET_BAD_LOGIN = 403
RET_NOT_FOUND = 404
RET_NO_UPDATE = 304


def ok(data=None, **extra):
    reply = {"ret": RET_OK, "msg": "success", "data": {} if data is None else data}
    reply.update(extra)
    return reply


def fail(ret, msg):
    return {"ret": ret, "msg": msg}


def ids(fields):
    """Ids of a request: "id", then "id[0]", "id[1]", ... in index order."""
    result = []
    if fields.get("id"):
        result.append(fields["id"])
    indexed = []
    for key, value in fields.items():
        if key.startswith("id[") and key.endswith("]"):
            try:
                indexed.append((int(key[3:-1]), value))
            except ValueError:
                pass
    result.extend(value for _, value in sorted(indexed))
    return result


def indexed_records(fields, prefix):
    """"files[0][path]"-style fields as a list of dicts, in index order."""
    records = {}
    for key, value in fields.items():
        if not key.startswith(prefix + "["):
            continue
        rest = key[len(prefix) + 1:]
        index, _, tail = rest.partition("]")
        if not tail.startswith("[") or not tail.endswith("]"):
            continue
        try:
            records.setdefault(int(index), {})[tail[1:-1]] = value
        except ValueError:
            pass
    return [records[i] for i in sorted(records)]


def to_int(text, default=0):
    try:
        return int(str(text).strip())
    except (TypeError, ValueError):
        return default


def parse_json(text):
    if not text:
        return {}
    try:
        value = json.loads(text)
    except ValueError:
        return {}
    return value if isinstance(value, dict) else {}


def version_tuple(text):
    return tuple(to_int(part) for part in str(text).split("."))


# -- account -----------------------------------------------------------------------

def sign_in(farm, fields, _):
    account = farm.account(fields.get("username", ""))
    if account is None or account["password"] != fields.get("password"):
        return fail(RET_BAD_LOGIN, "wrong user name or password")
    token = account["token"] or secrets.token_hex(16)
    farm.sessions[token] = account["username"]
    return ok({"token": token, "username": account["username"], "root": account["root"]})


def sign_out(farm, fields, _):
    farm.sessions.pop(fields.get("token", ""), None)
    return ok()


def user_info(farm, fields, account):
    info = {
        "username": account["username"],
        "user_rmb_balance": account["rmb_balance"],
        "user_xeb_balance": account["xeb_balance"],
        "user_balance": account["balance"],
        "balance_enough": account["balance_enough"],
        "studio": account["studio"],
    }
    data = {"userInfo": info, "notice": account["notice"]}
    # Versions of the service have sent the flag in either place.
    (data if account["bind_xeb_beside"] else info)["isBindToXeb"] = account["bind_xeb"]
    return ok(data)


def auth_key(farm, fields, account):
    return ok({"key": account["auth_key"]})


def projects(farm, fields, account):
    return ok(account["projects"])


def pools(farm, fields, account):
    return ok(account["pools"])


def transfer_types(farm, fields, account):
    return ok(account["transfer_types"])


def aspera_info(farm, fields, account):
    # This endpoint belongs to another generation of the API: success is "ret" 0.
    return {"ret": 0, "msg": "success",
            "data": {"aspera_user": account["aspera_user"], "aspera_secret": account["aspera_secret"]}}


def sub_centers(farm, fields, _):
    return S.expand(farm.state["subcenters"], farm.base)


def latest_version(farm, fields, _):
    latest = farm.state["latest_version"]
    asked = fields.get("ver", "")
    if asked and version_tuple(latest) <= version_tuple(asked):
        return {"ret": RET_NO_UPDATE, "msg": "already the latest version", "ver": latest}
    info = farm.state.get("update_info", "<p>Release %s</p>" % latest)
    url = S.expand(farm.state.get("update_url", "{base}/update/setup.exe"), farm.base)
    data = {"info": info, "url": url}
    present, digest = updates.digest_for(farm, url)
    if present:
        data["sha256"] = digest
    return {"ret": RET_OK, "msg": "success", "ver": latest, "data": data}


# -- jobs ------------------------------------------------------------------------

def _jobs_by_ids(farm, fields, account):
    wanted = ids(fields)
    return wanted, [farm.job(job_id, account["username"]) for job_id in wanted]


def _job_operation(status, refused_in_arrears, frames_to=None):
    def handler(farm, fields, account):
        wanted, jobs = _jobs_by_ids(farm, fields, account)
        if not wanted:
            return fail(RET_BAD_REQUEST, "no job id")
        if refused_in_arrears and account["arrears"]:
            return ok({"notAllowedJobs": wanted})
        for job in jobs:
            if job is None:
                continue
            job["job_status"] = status
            if frames_to is not None:
                job["restart_time"] = int(time.time())
                for frame in job["frames"]:
                    if frame["frame_status"] != S.FS_FINISHED:
                        frame["frame_status"] = frames_to
        data = {"notAllowedJobs": []} if refused_in_arrears else {}
        return ok(data)
    return handler


def job_list(farm, fields, account):
    page = max(1, to_int(fields.get("page"), 1))
    size = max(1, to_int(fields.get("pageSize"), 20))
    conditions = parse_json(fields.get("conditions"))
    order = parse_json(fields.get("sort"))
    for key in TIME_CONDITIONS:
        value = conditions.get(key)
        if value not in (None, "") and _time_value(value) is None:
            return fail(RET_BAD_REQUEST, "%s is not a time of the form %s" % (key, TIME_FORMAT))
    jobs = [job for job in farm.jobs_of(account["username"]) if _matches(job, conditions)]
    field = order.get("field")
    if field in S.LIST_ENTRY_KEYS:
        # Python's sort is stable, reverse=True too: jobs that tie (say, submitted
        # in the same second) stay in the order they were added in either way.
        jobs.sort(key=lambda job: _sort_key(farm.list_entry(job)[field]),
                  reverse=str(order.get("orderby", "")).upper() == "DESC")
    window = jobs[(page - 1) * size:page * size]
    return ok({"list": [farm.list_entry(job) for job in window], "total": len(jobs)})


def _sort_key(value):
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return (0, value, "")
    try:
        return (0, float(value), "")
    except (TypeError, ValueError):
        return (1, 0, str(value))


# The time conditions: the job field each one bounds, and which way.
TIME_CONDITIONS = {
    "start_min_time": ("job_submit_time", "lower"), "start_max_time": ("job_submit_time", "upper"),
    "end_min_time": ("job_end_time", "lower"), "end_max_time": ("job_end_time", "upper"),
}
TIME_FORMAT = "%Y-%m-%d %H:%M:%S"


def _time_value(value):
    try:
        return datetime.datetime.strptime(str(value), TIME_FORMAT)
    except ValueError:
        return None


def _in_time_range(job, conditions):
    for key, (field, bound) in TIME_CONDITIONS.items():
        value = conditions.get(key)
        if value in (None, ""):
            continue
        when = _time_value(job.get(field, ""))
        # A job that has not ended yet has no end time to fall in a range.
        if when is None:
            return False
        limit = _time_value(value)
        if (bound == "lower" and when < limit) or (bound == "upper" and when > limit):
            return False
    return True


def _software_matches(job, value):
    """The panel sends "<name>@<version>"; a job records either that or the name alone."""
    wanted = str(value)
    return str(job.get("job_type", "")) in (wanted, wanted.split("@", 1)[0])


def _matches(job, conditions):
    status = conditions.get("status")
    if status not in (None, ""):
        if to_int(status, -1) >= 0 and job["job_status"] != to_int(status):
            return False
    elif job["job_status"] == S.JS_DELETED:
        return False
    tag = conditions.get("job_tag")
    if tag and str(tag) not in [str(t) for t in job["tags"]]:
        return False
    name = conditions.get("job_name")
    if name and str(name).lower() not in job["job_name"].lower():
        return False
    for key in ("job_increasement", "pool_id", "job_business_type"):
        value = conditions.get(key)
        if value not in (None, "") and str(job.get(key, "")) != str(value):
            return False
    software = conditions.get("job_type")
    if software not in (None, "") and not _software_matches(job, software):
        return False
    return _in_time_range(job, conditions)


def job_info(farm, fields, account):
    wanted, jobs = _jobs_by_ids(farm, fields, account)
    if not jobs or jobs[0] is None:
        return fail(RET_NOT_FOUND, "no such job")
    job = jobs[0]
    # The state goes beside "jobDatas" and inside it: clients read either.
    details = dict(job["detail"], jobStatus=job["job_status"])
    return ok({"jobDatas": details, "jobStatus": job["job_status"], "maxDatas": dict(job.get("split") or {})})


def _submit_seconds(job):
    """The submission time in seconds since 1970, from a number or the listed text."""
    value = job.get("job_submit_time")
    if isinstance(value, (int, float)):
        return int(value)
    try:
        return int(time.mktime(time.strptime(str(value), "%Y-%m-%d %H:%M:%S")))
    except ValueError:
        return 0


def _multi_info_entry(farm, job):
    entry = farm.list_entry(job, S.MULTI_INFO_KEYS)
    entry.update({"job_name": job["job_name"], "job_increasement": job["job_increasement"],
                  "job_submit_time": _submit_seconds(job)})
    return entry


def multi_job_info(farm, fields, account):
    since = to_int(fields.get("restart_time_start"), 0)
    wanted, jobs = _jobs_by_ids(farm, fields, account)
    found = [job for job in jobs if job is not None]
    return ok({
        "jobs": [_multi_info_entry(farm, job) for job in found],
        "restartJobs": [{"job_id": job["job_id"], "restart_time": job["restart_time"]}
                        for job in found if job["restart_time"] and job["restart_time"] >= since],
    })


def set_priority(farm, fields, account):
    wanted, jobs = _jobs_by_ids(farm, fields, account)
    if not jobs or jobs[0] is None:
        return fail(RET_NOT_FOUND, "no such job")
    jobs[0]["job_priority"] = to_int(fields.get("priority"), 0)
    return ok()


def _camera_names(value):
    names = []
    for entry in value if isinstance(value, list) else []:
        name = entry.get("cameraName") if isinstance(entry, dict) else entry
        if isinstance(name, str) and name.strip() and name.strip() not in names:
            names.append(name.strip())
    return names


def _frame_text(part):
    text = str(part.get("frameSettings") or "").strip()
    if text:
        return text
    if "startFrame" in part and "stopFrame" in part:
        return "%s-%s" % (part["startFrame"], part["stopFrame"])
    return ""


def _text(value):
    """A description's value as the details show it; "" for none."""
    if value is None or isinstance(value, (dict, list)):
        return ""
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    return str(value).strip()


def _described_detail(described, account):
    """What a job's details show of its description: the layers, cameras and
    frame ranges it renders, its renderer(s), the GPUs it asks for and the
    pool's name."""
    layers, cameras, frames = [], _camera_names(described.get("cameras")), []
    renderers, first_layer = [], None
    for layer in described.get("layers") or []:
        if not isinstance(layer, dict):
            continue
        if first_layer is None:
            first_layer = layer
        renderer = _text(layer.get("renderType"))
        if renderer and renderer not in renderers:
            renderers.append(renderer)
        for name in str(layer.get("layerId") or "").split(","):
            if name.strip() and name.strip() not in layers:
                layers.append(name.strip())
        for name in _camera_names(layer.get("cameras")):
            if name not in cameras:
                cameras.append(name)
        text = _frame_text(layer)
        if text and text not in frames:
            frames.append(text)
    if not described.get("layers"):
        text = _frame_text(described)
        if text:
            frames.append(text)
    pool = str(described.get("nodePool") or "")
    names = {str(entry.get("pool_id")): str(entry.get("pool_name")) for entry in account.get("pools") or []}
    detail = {"layer": ", ".join(layers), "camera": ", ".join(cameras), "frames": ", ".join(frames),
              # The description's own renderer, else those its layers name.
              "renderType": _text(described.get("renderType")) or ", ".join(renderers),
              "gpus": _text(described.get("gpuNum")) or _text((first_layer or {}).get("gpuNum"))}
    if pool:
        detail["poolName"] = names.get(pool, pool)
    return {key: value for key, value in detail.items() if value}


def submit(farm, fields, account):
    if not account["balance_enough"]:
        return {"ret": RET_OK, "msg": "balance too low", "data": {"isEnough": False, "isBeyond": False, "job": []}}
    live = [job for job in farm.jobs_of(account["username"]) if job["job_status"] != S.JS_DELETED]
    if len(live) >= account["max_jobs"]:
        return {"ret": RET_OK, "msg": "too many jobs", "data": {"isEnough": True, "isBeyond": True, "job": []}}
    # The job description as sent, and as read (None when it is no JSON).
    text = fields.get("job", "")
    try:
        description = json.loads(text) if text else None
    except ValueError:
        description = None
    described = description if isinstance(description, dict) else {}
    name = fields.get("job_name") or fields.get("jobName") or fields.get("scene") or \
        str(described.get("jobName") or "")
    # The details name the scene as the description does, as the service's own do.
    detail = {key: str(described[source]) for key, source in
              (("sceneFile", "sceneFile"), ("projectDir", "projectDirectory"), ("outputDir", "renderOutput"))
              if described.get(source)}
    detail.update(_described_detail(described, account))
    job = farm.normalise_job({"owner": account["username"], "job_name": name, "submitted": dict(fields),
                              "frame_count": max(1, to_int(fields.get("frame_count"), 1)), "detail": detail,
                              "job_submit_time": farm.submit_time()})
    job["job_text"] = text
    job["job_json"] = description
    simulation.accept(farm, job)
    farm.state["jobs"].append(job)
    return ok({"isEnough": True, "isBeyond": False, "job": [job["job_id"]]})


def render_output(farm, fields, account):
    wanted, jobs = _jobs_by_ids(farm, fields, account)
    if not jobs or jobs[0] is None:
        return fail(RET_NOT_FOUND, "no such job")
    job = jobs[0]
    # "isNormal" flags an image the farm found damaged: 0 for a sound file,
    # which is what the client copies into its "isBadImg".
    files = [dict({"status": 1, "isNormal": 0}, **entry) for entry in job["output_files"]]
    # "output_total" announces more files than are listed yet.
    total = max(len(files), to_int(job.get("output_total"), 0))
    return ok({"files": files, "jobName": job["job_name"], "jobNumber": job["job_increasement"],
               "startTime": job["start_time"], "output": job["output"], "total": total})


# -- frames ----------------------------------------------------------------------------

def _frames_by_ids(farm, account, wanted):
    wanted = set(wanted)
    for job in farm.jobs_of(account["username"]):
        for frame in job["frames"]:
            if frame["frame_id"] in wanted:
                yield frame


def frame_list(farm, fields, account):
    wanted, jobs = _jobs_by_ids(farm, fields, account)
    if not jobs or jobs[0] is None:
        return fail(RET_NOT_FOUND, "no such job")
    page = max(1, to_int(fields.get("page"), 1))
    size = max(1, to_int(fields.get("pageSize"), 20))
    frames = jobs[0]["frames"]
    return ok({"list": frames[(page - 1) * size:page * size], "total": len(frames)})


def _frame_operation(status):
    def handler(farm, fields, account):
        wanted = ids(fields)
        if not wanted:
            return fail(RET_BAD_REQUEST, "no frame id")
        for frame in _frames_by_ids(farm, account, wanted):
            frame["frame_status"] = status
        return ok()
    return handler


def restart_failed_frames(farm, fields, account):
    wanted, jobs = _jobs_by_ids(farm, fields, account)
    if not jobs or jobs[0] is None:
        return fail(RET_NOT_FOUND, "no such job")
    for frame in jobs[0]["frames"]:
        if frame["frame_status"] == S.FS_FAILED:
            frame["frame_status"] = S.FS_WAITING
    return ok()


# -- groups ----------------------------------------------------------------------------

def _groups_of(farm, account):
    return [g for g in farm.state["groups"] if g.get("owner", account["username"]) == account["username"]]


def add_group(farm, fields, account):
    name = fields.get("tag", "")
    if not name:
        return fail(RET_BAD_REQUEST, "no group name")
    group = {"tag_id": farm.next_id(), "tag_name": name, "owner": account["username"]}
    farm.state["groups"].append(group)
    return ok({"tag_id": group["tag_id"], "tag_name": name})


def delete_group(farm, fields, account):
    tag_id = fields.get("tag", "")
    for group in _groups_of(farm, account):
        if group["tag_id"] == tag_id:
            farm.state["groups"].remove(group)
            for job in farm.jobs_of(account["username"]):
                job["tags"] = [t for t in job["tags"] if str(t) != tag_id]
            return ok({"tag_name": group["tag_name"]})
    return fail(RET_NOT_FOUND, "no such group")


def list_groups(farm, fields, account):
    return ok([{"tag_id": g["tag_id"], "tag_name": g["tag_name"]} for g in _groups_of(farm, account)])


def group_jobs(farm, fields, account):
    tag_id = fields.get("tag", "")
    jobs = [job for job in farm.jobs_of(account["username"]) if tag_id in [str(t) for t in job["tags"]]]
    return ok({"list": [farm.list_entry(job) for job in jobs], "total": len(jobs)})


# -- files -----------------------------------------------------------------------------

def _files_of(farm, account):
    return farm.state["files"].setdefault(account["username"], {})


def file_check(farm, fields, account):
    held = _files_of(farm, account)
    in_folder = storefolder.folder_of(farm, account) is not None
    entries = []
    for record in indexed_records(fields, "files"):
        path = record.get("path", "")
        if in_folder:
            # The time is not compared: FTP does not keep it.
            check = storefolder.holds(farm, account, path, record.get("size", ""))
        else:
            known = held.get(path)
            check = known is not None and ("size" not in known or "size" not in record
                                           or str(known["size"]) == str(record["size"]))
        entries.append({"path": path, "check": check})
    if farm.state["options"].get("filecheck_as_object"):
        return ok({str(i): entry for i, entry in enumerate(entries)})
    return ok(entries)


def file_tree(farm, fields, account):
    return ok([{"path": path, "size": info.get("size", 0)} for path, info in sorted(_files_of(farm, account).items())])


def unzip(farm, fields, account):
    return ok()


# Unpacking threads of tasks that answer "unzip_polls" polls first, by id of
# their task: the last of those polls waits for the thread.
_UNZIP_THREADS = {}


def decompress(farm, fields, account):
    task_id = farm.next_id()
    options = farm.state["options"]
    forced = options.get("unzip_status")
    polls = max(0, to_int(options.get("unzip_polls"), 0))
    task = {"status": 1, "owner": account["username"], "fields": dict(fields), "polls_left": polls}
    farm.state["unzips"][task_id] = task
    thread = None
    if forced is not None or storefolder.folder_of(farm, account) is None:
        task["result"] = 2 if forced is None else to_int(forced, 3)
    else:
        archive = storefolder.local_path(farm, account, fields.get("path"))
        dest = storefolder.local_path(farm, account, fields.get("dest"))
        if archive is None or dest is None or not os.path.isfile(archive):
            task["result"] = 3
        else:
            thread = storefolder.start_unzip(archive, dest, task)
            if polls:
                _UNZIP_THREADS[id(task)] = thread
    if not polls:
        if thread is not None:
            thread.join(storefolder.UNZIP_TIMEOUT_S)
        task["status"] = _unzip_state(task)
        return ok({"id": task_id, "status": _unzip_state(task)})
    return ok({"id": task_id, "status": 1})


def _unzip_state(task):
    """2 done, 3 failed, 1 while 7z still runs."""
    if "result" in task:
        return task["result"]
    if "exit" not in task:
        return 1
    return 2 if task["exit"] == 0 else 3


def decompress_status(farm, fields, account):
    tasks = farm.state["unzips"]
    data = {}
    for task_id in ids(fields):
        task = tasks.get(task_id)
        if task is None:
            continue
        if task.get("polls_left"):
            task["polls_left"] -= 1
            data[task_id] = {"status": 1}
        else:
            # "unzip_polls" promises the result on the poll after them,
            # however long 7z takes on a loaded machine.
            thread = _UNZIP_THREADS.pop(id(task), None)
            if thread is not None:
                thread.join(storefolder.UNZIP_TIMEOUT_S)
            data[task_id] = {"status": _unzip_state(task)}
        task["status"] = data[task_id]["status"]
    return ok(data)


def zip_output(farm, fields, account):
    data = {}
    for job_id in ids(fields):
        job = farm.job(job_id, account["username"])
        if job is None:
            continue
        zip_id = farm.next_id()
        options = farm.state["options"]
        status = options.get("zip_status", 2)
        record = {"job_id": job_id, "status": status, "path": "/render_output_zip/%s.zip" % job_id,
                  "record": zip_id}
        # "zip_polls": the archive is packing (1) for that many state polls.
        polls = max(0, to_int(options.get("zip_polls"), 0))
        if polls:
            record.update({"status": 1, "polls_left": polls, "final": status})
        farm.state["zips"][zip_id] = record
        _write_zip(farm, job, record)
        status = record["status"]
        data[job_id] = {"id": zip_id, "status": status, "path": record["path"]}
    return ok(data)


def _write_zip(farm, job, record):
    """A ready archive becomes a real zip of the job's listed output in "zip_root" (an FTP root),
    else in the owner's storage folder."""
    root = farm.state["options"].get("zip_root")
    if record["status"] != 2 or job is None:
        return
    if not root:
        account = farm.account(job["owner"])
        if account is not None:
            storefolder.write_zip(farm, account, record["path"], [entry["file"] for entry in job["output_files"]])
        return
    target = os.path.join(root, record["path"].lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with zipfile.ZipFile(target, "w") as archive:
        for entry in job["output_files"]:
            source = os.path.join(root, entry["file"].lstrip("/"))
            if os.path.isfile(source):
                archive.write(source, entry["file"].lstrip("/"))


def zip_list(farm, fields, account):
    zips = farm.state["zips"]
    for zip_id in ids(fields):
        record = zips.get(zip_id)
        if record and record.get("polls_left"):
            record["polls_left"] -= 1
            if not record["polls_left"]:
                record["status"] = record["final"]
                _write_zip(farm, farm.job(record["job_id"]), record)
    return ok({zip_id: {"status": zips[zip_id]["status"], "record": zips[zip_id]["record"]}
               for zip_id in ids(fields) if zip_id in zips})


# -- the table ---------------------------------------------------------------------------

# path -> (method, handler, needs sign-in)
ROUTES = {
    "/api/user/login": ("POST", sign_in, False),
    "/api/user/logout": ("POST", sign_out, False),
    "/api/user/info": ("POST", user_info, True),
    "/api/file/unzip": ("POST", unzip, True),
    "/api/job/stop": ("POST", _job_operation(S.JS_PAUSE, False), True),
    "/api/job/delete": ("POST", _job_operation(S.JS_DELETED, False), True),
    "/api/job/recover": ("POST", _job_operation(S.JS_WAITING, True), True),
    "/api/job/restart": ("POST", _job_operation(S.JS_WAITING, True, S.FS_WAITING), True),
    "/api/job/fast": ("POST", _job_operation(S.JS_WAITING, True), True),
    "/api/job/list": ("POST", job_list, True),
    "/api/file/tree": ("POST", file_tree, True),
    "/api/job/info": ("POST", job_info, True),
    "/api/frame/list": ("POST", frame_list, True),
    "/api/frame/skip": ("POST", _frame_operation(S.FS_SKIPPED), True),
    "/api/frame/reset": ("POST", _frame_operation(S.FS_WAITING), True),
    "/api/job/submit": ("POST", submit, True),
    "/api/file/check": ("POST", file_check, True),
    "/api/job/createtag": ("POST", add_group, True),
    "/api/job/deletetag": ("POST", delete_group, True),
    "/api/job/tags": ("POST", list_groups, True),
    "/api/job/tagjobs": ("POST", group_jobs, True),
    "/auth/api/user/getAuthKey": ("POST", auth_key, True),
    "/api/project/list": ("POST", projects, True),
    "/api/resource/userpools": ("POST", pools, True),
    "/subcenter/list": ("GET", sub_centers, False),
    "/update/version": ("POST", latest_version, False),
    "/api/job/outputv2": ("POST", render_output, True),
    "/api/file/zip": ("POST", zip_output, True),
    "/api/file/zipList": ("POST", zip_list, True),
    "/api/job/updatepriority": ("POST", set_priority, True),
    "/api/frame/resetfailed": ("POST", restart_failed_frames, True),
    "/api/file/TransmissionTypes": ("POST", transfer_types, True),
    "/api/job/multijobinfo": ("POST", multi_job_info, True),
    "/api/file/unzip2": ("POST", decompress, True),
    "/api/file/unzipList": ("POST", decompress_status, True),
    "/api/web/v1/server/transmission_secret": ("GET", aspera_info, True),
}


def signed_in_account(farm, fields):
    """The account a request's "username" and "token" belong to, or None."""
    token = fields.get("token", "")
    owner = farm.sessions.get(token) if token else None
    account = farm.account(fields.get("username", ""))
    if owner is None or account is None or account["username"] != owner:
        return None
    return account


def handle(farm, method, path, fields):
    """(HTTP status, JSON reply) for one web API request, or None for an unknown path."""
    route = ROUTES.get(path)
    if route is None:
        return None
    wanted_method, handler, needs_sign_in = route
    if method != wanted_method:
        return 405, fail(405, "method not allowed")
    with farm.lock:
        account = None
        if needs_sign_in:
            account = signed_in_account(farm, fields)
            if account is None:
                return 200, fail(RET_NOT_SIGNED_IN, "not signed in")
        return 200, handler(farm, fields, account)
