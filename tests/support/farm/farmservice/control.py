"""The control interface under /control: JSON in, JSON out.

  GET    /control/info            the service's addresses
  POST   /control/reset           replace the state with the body (missing parts empty),
                                  forget sessions, requests and faults
  GET    /control/state           the whole state, with the web sessions and the requests
                                  whose answers are held back ("held_replies")
  POST   /control/state           replace the top-level parts the body names
  GET    /control/requests        every request received, oldest first
                                  (?path=/api/job/info to filter)
  DELETE /control/requests        forget them
  GET    /control/faults          the fault rules in force
  POST   /control/faults          add one rule (see faults.py)
  DELETE /control/faults          remove every rule
  POST   /control/updatefile      set one installer file below /update/ (see updates.py)
  DELETE /control/updatefile      remove them all
  POST   /control/job             patch one job ("job_id"): its fields as given, "detail"
                                  merged into its detail, "frames" replacing its frames
                                  (each entry completed with the frame defaults)

The state's "simulation" part switches the render simulation on or off and
sets its pace (see simulation.py): POST /control/state
{"simulation": {"enabled": false}} stops it rendering.
"""

from urllib.parse import parse_qs

from . import faults, updates
from . import state as S

PREFIX = "/control"


def addresses(farm):
    base = farm.base
    return {
        "base": base,
        "web": base,
        "storage_login": base + "/quillnest",
        "storage": base + "/quillnest",
        "auth": base + "/auth",
        "update": base + "/update/version",
    }


def handle(farm, method, path, query, body):
    """(HTTP status, JSON reply) for a control request, or None when the path is not ours."""
    if path != PREFIX and not path.startswith(PREFIX + "/"):
        return None
    what = path[len(PREFIX):].strip("/")
    with farm.lock:
        if what == "info" and method == "GET":
            return 200, addresses(farm)
        if what == "reset" and method == "POST":
            farm.load(body if isinstance(body, dict) else {})
            farm.requests.clear()
            farm.clear_faults()
            farm.update_files.clear()
            return 200, {"ok": True}
        if what == "state":
            if method == "GET":
                return 200, farm.snapshot()
            if method == "POST":
                if not isinstance(body, dict):
                    return 400, {"error": "the state is a JSON object"}
                farm.merge(body)
                return 200, {"ok": True}
        if what == "requests":
            if method == "GET":
                wanted = parse_qs(query).get("path")
                entries = [r for r in farm.requests if not wanted or r["path"] in wanted]
                return 200, entries
            if method == "DELETE":
                farm.requests.clear()
                return 200, {"ok": True}
        if what == "faults":
            if method == "GET":
                return 200, farm.faults
            if method == "POST":
                error = faults.validate(body)
                if error:
                    return 400, {"error": error}
                farm.faults.append(dict(body))
                return 200, {"ok": True}
            if method == "DELETE":
                farm.clear_faults()
                return 200, {"ok": True}
        if what == "job" and method == "POST":
            error = patch_job(farm, body)
            return (400, {"error": error}) if error else (200, {"ok": True})
        if what == "updatefile":
            if method == "POST":
                error = updates.set_file(farm, body)
                return (400, {"error": error}) if error else (200, {"ok": True})
            if method == "DELETE":
                farm.update_files.clear()
                return 200, {"ok": True}
    return 404, {"error": "no such control command: %s %s" % (method, path)}


def patch_job(farm, body):
    """Changes one job mid-run (finish, delete, re-prioritise); an error text or None."""
    if not isinstance(body, dict) or not body.get("job_id"):
        return "the body names no \"job_id\""
    job = farm.job(str(body["job_id"]))
    if job is None:
        return "no such job: %s" % body["job_id"]
    for key, value in body.items():
        if key == "job_id":
            continue
        if key == "detail":
            if not isinstance(value, dict):
                return "\"detail\" is a JSON object"
            job["detail"].update(value)
        elif key == "frames":
            if not isinstance(value, list) or not all(isinstance(f, dict) for f in value):
                return "\"frames\" is a list of JSON objects"
            job["frames"] = [dict(S.FRAME_DEFAULTS, **frame) for frame in value]
        else:
            job[key] = value
    return None
