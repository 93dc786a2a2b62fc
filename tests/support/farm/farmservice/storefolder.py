"""An account's storage folder: the local folder behind its remote paths.

Remote paths come as the client sends them: the file check and the unpack
request put "/<studio>" in front, the transfer paths do not. A path is
looked up below the folder after that prefix is removed and "//" collapsed;
a path that leads out of the folder (by "..", or a link) names nothing.
"""

import os
import shutil
import subprocess
import threading
import zipfile

UNZIP_TIMEOUT_S = 600


def folder_of(farm, account):
    """The account's storage folder, or None when the state names none."""
    folder = farm.state.get("storage_folders", {}).get(account["username"])
    return os.path.realpath(folder) if folder else None


def local_path(farm, account, remote):
    """The local path behind a remote path, or None (no folder, or outside it)."""
    folder = folder_of(farm, account)
    if folder is None:
        return None
    path = str(remote or "")
    studio = account.get("studio") or ""
    if studio and studio != "/":
        prefix = "/" + studio
        if path == prefix or path.startswith(prefix + "/"):
            path = path[len(prefix):]
    while "//" in path:
        path = path.replace("//", "/")
    full = os.path.realpath(os.path.join(folder, path.lstrip("/")))
    if full != folder and not full.startswith(folder + os.sep):
        return None
    return full


def holds(farm, account, remote, size):
    """Whether a regular file of that size lies at the remote path."""
    path = local_path(farm, account, remote)
    if path is None or not os.path.isfile(path):
        return False
    try:
        return os.path.getsize(path) == int(str(size).strip())
    except (OSError, ValueError):
        return False


def seven_zip():
    return shutil.which("7z") or shutil.which("7zz") or "7z"


def start_unzip(archive, dest, task):
    """Unpacks archive into dest on a thread of its own; task["exit"] gets 7z's exit code.

    The task dict is written without the farm's lock: a request may be
    waiting for the thread while it holds that lock.
    """
    def run():
        try:
            os.makedirs(dest, exist_ok=True)
            done = subprocess.run([seven_zip(), "x", "-y", "-spd", "-o" + dest, "--", archive],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=UNZIP_TIMEOUT_S, check=False)
            task["stderr"] = done.stderr.decode("utf-8", "replace")[-2000:]
            task["exit"] = done.returncode
        except (OSError, subprocess.SubprocessError) as error:
            task["stderr"] = str(error)
            task["exit"] = -1

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def write_zip(farm, account, remote_zip, remote_files):
    """Zips the files at the remote paths (those that exist) into the remote zip path.

    Nothing happens without a storage folder; names inside the archive are
    the remote paths without their leading "/".
    """
    target = local_path(farm, account, remote_zip)
    if target is None:
        return
    os.makedirs(os.path.dirname(target), exist_ok=True)
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for remote in remote_files:
            source = local_path(farm, account, remote)
            if source is not None and os.path.isfile(source):
                archive.write(source, str(remote).lstrip("/"))
    os.replace(partial, target)
