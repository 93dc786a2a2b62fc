"""Installer files below /update/, for the updater's downloads.

A file is set through the control interface (POST /control/updatefile with
{"name", "base64"} or {"name", "file": a local path served as it is}, and an
optional "rate" in bytes a second that slows its download); GET
/update/<name> serves it with its Content-Length. The version reply carries
the file's "sha256" unless the state's "update_sha256" says otherwise (a
text: that value; null: no digest).
"""

import base64
import hashlib
import os
import time
from urllib.parse import unquote, urlsplit

PREFIX = "/update/"
CHUNK = 256 * 1024


def set_file(farm, body):
    """Stores one installer file; an error text, or None."""
    if not isinstance(body, dict) or not body.get("name"):
        return "an installer file needs a name"
    entry = {"rate": int(body.get("rate") or 0)}
    if body.get("file"):
        path = str(body["file"])
        if not os.path.isfile(path):
            return "no such file: %s" % path
        digest = hashlib.sha256()
        with open(path, "rb") as source:
            for block in iter(lambda: source.read(1 << 20), b""):
                digest.update(block)
        entry.update(file=path, size=os.path.getsize(path), sha256=digest.hexdigest())
    else:
        try:
            data = base64.b64decode(body.get("base64", ""), validate=True)
        except ValueError:
            return "base64 is not valid"
        entry.update(data=data, size=len(data), sha256=hashlib.sha256(data).hexdigest())
    farm.update_files[str(body["name"])] = entry
    return None


def file_for_url(farm, url):
    """The installer file that a URL of this service names, or None."""
    split = urlsplit(url)
    if not url.startswith(farm.base) or not split.path.startswith(PREFIX):
        return None
    return farm.update_files.get(unquote(split.path[len(PREFIX):]))


def digest_for(farm, url):
    """The "sha256" of the version reply: (present, value)."""
    if "update_sha256" in farm.state:
        value = farm.state["update_sha256"]
        return value is not None, value
    entry = file_for_url(farm, url)
    return entry is not None, entry["sha256"] if entry else None


def content(entry, limit=None):
    """The file's bytes in chunks, at most limit of them."""
    left = entry["size"] if limit is None else min(limit, entry["size"])
    if "data" in entry:
        data = entry["data"][:left]
        for start in range(0, len(data), CHUNK):
            yield data[start:start + CHUNK]
        return
    with open(entry["file"], "rb") as source:
        while left > 0:
            block = source.read(min(CHUNK, left))
            if not block:
                return
            left -= len(block)
            yield block


def serve(handler, farm, method, path, cut=None, length="size"):
    """Answers GET /update/<name>; False when the path is not an installer file's.

    length: the Content-Length announced, the file's size by default; None
    announces none (the answer ends when the connection closes)."""
    if method != "GET" or not path.startswith(PREFIX):
        return False
    with farm.lock:
        entry = farm.update_files.get(unquote(path[len(PREFIX):]))
    if entry is None:
        return False
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    if length == "size":
        handler.send_header("Content-Length", str(entry["size"]))
    elif length is not None:
        handler.send_header("Content-Length", str(int(length)))
    handler.end_headers()
    rate = entry["rate"]
    started = time.monotonic()
    sent = 0
    try:
        for block in content(entry, cut):
            if rate > 0:
                # Small pieces at the given pace, so that a client sees progress.
                for start in range(0, len(block), max(1, rate // 20)):
                    piece = block[start:start + max(1, rate // 20)]
                    handler.wfile.write(piece)
                    handler.wfile.flush()
                    sent += len(piece)
                    pause = started + sent / float(rate) - time.monotonic()
                    if pause > 0:
                        time.sleep(pause)
            else:
                handler.wfile.write(block)
                sent += len(block)
    except OSError:
        pass
    if cut is not None or length is None:
        handler.close_connection = True
    return True
