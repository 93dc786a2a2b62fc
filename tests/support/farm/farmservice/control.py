"""The control interface under /control: JSON in, JSON out.

  GET    /control/info            the service's addresses
  POST   /control/reset           replace the state with the body (missing parts empty),
                                  forget sessions, requests and faults
  GET    /control/state           the whole state, with the web sessions
  POST   /control/state           replace the top-level parts the body names
  GET    /control/requests        every request received, oldest first
                                  (?path=/api/job/info to filter)
  DELETE /control/requests        forget them
  GET    /control/faults          the fault rules in force
  POST   /control/faults          add one rule (see faults.py)
  DELETE /control/faults          remove every rule
  POST   /control/updatefile      set one installer file below /update/ (see updates.py)
  DELETE /control/updatefile      remove them all

The state's "simulation" part switches the render simulation on or off and
sets its pace (see simulation.py): POST /control/state
{"simulation": {"enabled": false}} stops it rendering.
"""

from urllib.parse import parse_qs

from . import faults, updates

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
            farm.faults.clear()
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
                farm.faults.clear()
                return 200, {"ok": True}
        if what == "updatefile":
            if method == "POST":
                error = updates.set_file(farm, body)
                return (400, {"error": error}) if error else (200, {"ok": True})
            if method == "DELETE":
                farm.update_files.clear()
                return 200, {"ok": True}
    return 404, {"error": "no such control command: %s %s" % (method, path)}
