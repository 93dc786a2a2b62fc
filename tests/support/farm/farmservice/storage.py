"""The storage back end under /quillnest: sign-in, the user's root path, folders.

Sign-in takes the web account's name and password plus the client's
application key and hands out an access id and token; the root path is asked
for with both, under the user's name in the path (percent-encoded there).
"""

import secrets
from urllib.parse import unquote

PREFIX = "/quillnest"


def _reply(ret, **fields):
    reply = {"ret": ret}
    reply.update(fields)
    return reply


def sign_in(farm, fields):
    account = farm.account(fields.get("username", ""))
    appkey = farm.state["storage"].get("appkey", "")
    if account is None or account["password"] != fields.get("password") or fields.get("appkey") != appkey:
        return _reply(403, msg="sign-in refused", access_id="", access_token="")
    access_id = account["access_id"] or secrets.token_hex(8)
    access_token = account["access_token"] or secrets.token_hex(16)
    farm.storage_sessions[access_token] = (account["username"], access_id)
    return _reply(200, access_id=access_id, access_token=access_token)


def _session_account(farm, name, fields):
    session = farm.storage_sessions.get(fields.get("access_token", ""))
    if session is None or session[1] != fields.get("access_id"):
        return None
    account = farm.account(name)
    if account is None or account["username"] != session[0]:
        return None
    return account


def root_path(farm, name, fields):
    account = _session_account(farm, name, fields)
    if account is None:
        return _reply(401, msg="not signed in", path="")
    return _reply(200, path=account["storage_root"])


def create_folder(farm, name, fields):
    account = _session_account(farm, name, fields)
    if account is None:
        return _reply(401, msg="not signed in")
    folders = account.setdefault("folders", [])
    folder = fields.get("path", "")
    if folder and folder not in folders:
        folders.append(folder)
    return _reply(200, path=folder)


def handle(farm, method, raw_path, fields):
    """(HTTP status, JSON reply) for a storage request, or None when the path is not ours."""
    if not raw_path.startswith(PREFIX + "/"):
        return None
    parts = raw_path[len(PREFIX) + 1:].split("/")
    with farm.lock:
        if parts == ["login"]:
            if method != "POST":
                return 405, _reply(405, msg="method not allowed")
            return 200, sign_in(farm, fields)
        if len(parts) == 3 and parts[0] == "users" and parts[2] in ("path", "folders"):
            name = unquote(parts[1])
            if parts[2] == "path":
                if method != "GET":
                    return 405, _reply(405, msg="method not allowed")
                return 200, root_path(farm, name, fields)
            if method != "POST":
                return 405, _reply(405, msg="method not allowed")
            return 200, create_folder(farm, name, fields)
    return None
