#!/usr/bin/python3
"""The demo farm on this machine, and the client against it (scripts/run.sh runs it).

    /usr/bin/python3 scripts/run_demo.py BUILD_DIR [client arguments...]
    /usr/bin/python3 scripts/run_demo.py --servers BUILD_DIR PROGRAM_DIR RUN_DIR MS_PER_FRAME

Starts, on free loopback ports: the local render-farm service with its
render simulation (tests/support/farm), an FTP server (pyftpdlib) for server
"s1" with the demo account's storage credentials, and the RUXO server host
of the build. Both storage servers serve one storage folder (BUILD_DIR/demo/
storage, or the folder VNS_DEMO_DIR names), where the service finds uploads
and writes rendered frames, and keeps its jobs and job numbers from one run
to the next (farm-state.json). It points the program folder's configuration at
all three, sets the demo analyser as the Maya program (as the settings
window's render-software page would) and demo/watch as the demo account's
monitor folder, and runs the client until it ends.

SIGINT (Ctrl+C) and SIGTERM stop the client, then every server started here.
Logs of the servers go to BUILD_DIR/demo/logs.

With --servers it starts the same servers for another program folder (a
test's copy of the client) with RUN_DIR/storage as the storage folder and
the given render time a frame, prints one line "VNS_DEMO {json}" with the
service's address, the ports and the folders, and keeps them running until
its input ends or a signal comes; the caller runs the client.
"""

import configparser
import ctypes
import datetime
import json
import logging
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FARM_SERVICE = os.path.join(ROOT, "tests", "support", "farm", "vns_farm_service.py")
ACCOUNT = "demo"
SERVER_ID = "s1"
# The Maya version the demo analyser stands in for; one of the versions the
# main configuration lists under "vns.rendering/maya".
MAYA_VERSION = "Maya2020"
RENDER_MS_PER_FRAME = 2000
# The farm's state in the storage folder, kept from one run to the next.
FARM_STATE = "farm-state.json"
START_TIMEOUT_S = 30
STOP_TIMEOUT_S = 10


class Stop(Exception):
    """A signal asked the demo to end."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


# Looked up here, not in the child: the FTP server's thread runs by then, and
# between fork and exec the child only calls what is ready.
_PRCTL = ctypes.CDLL(None, use_errno=True).prctl


def die_with_parent():
    """Run in each child before it starts: it gets SIGTERM when this process dies."""
    _PRCTL(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG


def set_values(path, values):
    """Sets [section] key=value lines, keeping everything else of the file."""
    lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
    for section, key, value in values:
        header = "[%s]" % section
        start = next((i for i, line in enumerate(lines) if line.strip() == header), None)
        if start is None:
            if lines and lines[-1].strip():
                lines.append("")
            lines += [header, "%s=%s" % (key, value)]
            continue
        end = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith("[")), len(lines))
        for i in range(start + 1, end):
            if lines[i].split("=", 1)[0].strip() == key:
                lines[i] = "%s=%s" % (key, value)
                break
        else:
            insert = end
            while insert > start + 1 and not lines[insert - 1].strip():
                insert -= 1
            lines.insert(insert, "%s=%s" % (key, value))
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def ini_text(text):
    """A value as Qt's INI files read it back whole: quoted, so commas make no list."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def read_ini(path, section, key):
    parser = configparser.RawConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    try:
        parser.read(path, encoding="utf-8")
        return parser.get(section, key, fallback="").strip()
    except configparser.Error:
        return ""


def wait_for_line(path, prefix, process, what):
    """The rest of the first line of the log file that begins with prefix."""
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        try:
            with open(path, encoding="utf-8", errors="replace") as log:
                for line in log:
                    if line.startswith(prefix):
                        return line[len(prefix):].strip()
        except FileNotFoundError:
            pass
        if process is not None and process.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError("%s did not start; see %s" % (what, path))


def control(base, method, path, body=None):
    data = json.dumps(body).encode("utf-8") if body is not None else None
    request = urllib.request.Request(base + "/control/" + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.loads(reply.read().decode("utf-8"))


class Demo:
    def __init__(self, build_dir, program_dir=None, run_dir=None, storage=None,
                 render_ms=RENDER_MS_PER_FRAME):
        self.build_dir = build_dir
        self.program_dir = program_dir or os.path.join(build_dir, "bin")
        self.run_dir = run_dir or os.path.join(build_dir, "demo")
        self.log_dir = os.path.join(self.run_dir, "logs")
        self.storage = os.path.abspath(storage or os.environ.get("VNS_DEMO_DIR")
                                       or os.path.join(self.run_dir, "storage"))
        self.render_ms = render_ms
        self.processes = []  # (name, Popen), in start order
        self.ftp = None

    # -- servers ---------------------------------------------------------------

    def spawn(self, name, command, log_name, cwd=None):
        log = open(os.path.join(self.log_dir, log_name), "w", encoding="utf-8")
        try:
            # Each in a session of its own: Ctrl+C reaches this script alone,
            # which then stops them in order.
            process = subprocess.Popen(command, cwd=cwd or self.run_dir, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True,
                                       preexec_fn=die_with_parent)
        finally:
            log.close()
        self.processes.append((name, process))
        return process

    def start_farm(self):
        log = os.path.join(self.log_dir, "farm.log")
        # The service keeps its jobs and job numbers in the storage folder, beside
        # the accounts' files: the next run goes on with them, as a real
        # service would, and never numbers a job as one of an earlier run.
        process = self.spawn("the render-farm service",
                             ["/usr/bin/python3", FARM_SERVICE, "--render", "--render-ms-per-frame",
                              str(self.render_ms), "--state-file", os.path.join(self.storage, FARM_STATE)],
                             "farm.log")
        return wait_for_line(log, "VNS_FARM_SERVICE ", process, "The local render-farm service")

    def start_ruxo(self, app_key):
        log = os.path.join(self.log_dir, "ruxo_server_host.log")
        # The host serves <mount>/<application folder>/<root path>: mounted on
        # the storage folder's parent with the storage folder as the
        # application's folder, an account's root "/<name>" is the storage
        # folder's "<name>".
        process = self.spawn("the RUXO server host",
                             [os.path.join(self.build_dir, "bin", "ruxo_server_host"), "--listen", "127.0.0.1:0",
                              "--mount", os.path.dirname(self.storage),
                              "--app", "%s:%s" % (app_key, os.path.basename(self.storage))],
                             "ruxo_server_host.log")
        return int(wait_for_line(log, "listening ", process, "The RUXO server host"))

    def start_ftp(self, user, password, home):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer

        logger = logging.getLogger("pyftpdlib")
        handler = logging.FileHandler(os.path.join(self.log_dir, "ftp.log"), encoding="utf-8")
        handler.setFormatter(logging.Formatter("%(asctime)s %(message)s"))
        logger.addHandler(handler)
        logger.setLevel(logging.INFO)
        logger.propagate = False
        authorizer = DummyAuthorizer()
        authorizer.add_user(user, password, home, perm="elradfmwMT")

        class Handler(FTPHandler):
            pass
        Handler.authorizer = authorizer
        self.ftp = FTPServer(("127.0.0.1", 0), Handler)
        self.ftp.max_cons = 256
        threading.Thread(target=self.ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
        return self.ftp.address[1]

    def stop(self):
        """The client first, then every server, each given a moment before it is killed."""
        for name, process in reversed(self.processes):
            if process.poll() is not None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            try:
                process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                print("%s did not end in %d s: killed." % (name.capitalize(), STOP_TIMEOUT_S), file=sys.stderr)
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
        if self.ftp is not None:
            self.ftp.close_all()
            self.ftp = None

    # -- configuration -----------------------------------------------------------

    def prepare_farm(self, base, ruxo_port):
        state = control(base, "GET", "state")
        accounts = state["accounts"]
        account = next(a for a in accounts if a["username"] == ACCOUNT)
        # The storage back end hands out "/demo" as the root path: the RUXO
        # host's folder for it is the one the FTP account starts in.
        account["storage_root"] = "/" + ACCOUNT
        # FTP and RUXO; no Aspera (its own program is not here).
        account["transfer_types"] = {"TRANSMISSION_TYPE_RUXO": {"max_upload_speed": 100, "max_download_speed": 100}}
        folder = os.path.join(self.storage, ACCOUNT)
        os.makedirs(folder, exist_ok=True)
        control(base, "POST", "state", {
            "accounts": accounts,
            "storage_folders": {ACCOUNT: folder},
            "subcenters": [{"id": 1, "qns": "{base}/quillnest/",
                            "udtServer": [{"ip": "127.0.0.1", "port": ruxo_port}]}],
        })
        return account["password"], folder

    def prepare_analyser(self):
        """The demo analyser as the Maya program: <folder>/<maya/analyzer> of the main configuration."""
        analyser = os.path.join(self.build_dir, "tests", "standins", "maya_standin")
        if not os.path.isfile(analyser):
            raise RuntimeError("the demo analyser %s is not built" % analyser)
        relative = read_ini(os.path.join(self.program_dir, "Conf", "com.vns.zqclient.ini"), "maya", "analyzer") \
            or "bin/maya"
        folder = os.path.join(self.run_dir, "maya")
        program = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(program), exist_ok=True)
        if os.path.lexists(program):
            os.remove(program)
        os.symlink(analyser, program)
        # The Maya service hands the analyser a script made from this file.
        scripts = os.path.join(self.program_dir, "scripts")
        os.makedirs(scripts, exist_ok=True)
        script = os.path.join(scripts, read_ini(os.path.join(self.program_dir, "Conf", "com.vns.zqclient.ini"),
                                                "maya", "script") or "analyze.mel")
        if not os.path.exists(script):
            with open(script, "w", encoding="utf-8") as out:
                out.write("// The demo analyser reads the scene itself; Maya would run this script.\n")
        return folder

    def prepare_watch_folder(self):
        """The demo's monitor folder: today's index of demo/watch's scene, once."""
        watch = os.path.join(self.run_dir, "watch")
        scene_folder = os.path.join(ROOT, "demo", "watch", "garden")
        index_folder = os.path.join(watch, datetime.date.today().strftime("%Y_%m_%d"), "_txtIndex")
        if not os.path.isdir(watch) or not os.listdir(watch):
            os.makedirs(index_folder, exist_ok=True)
            lines = [os.path.join(scene_folder, "garden.0001.ass")]
            textures = os.path.join(scene_folder, "textures")
            lines += [os.path.join(textures, name) for name in sorted(os.listdir(textures))]
            with open(os.path.join(index_folder, "garden.txt"), "w", encoding="utf-8") as out:
                out.write("\n".join(lines) + "\n")
        return watch

    def configure_client(self, url, ftp_port, maya_folder, watch):
        conf = os.path.join(self.program_dir, "Conf")
        data = os.path.join(self.program_dir, "Data")
        os.makedirs(data, exist_ok=True)
        users = os.path.join(data, "com.vns.users.ini")
        if not os.path.exists(users) and os.path.exists(os.path.join(conf, "com.vns.users.ini")):
            shutil.copyfile(os.path.join(conf, "com.vns.users.ini"), users)
        # It will hold the remembered password: its owner alone reads it.
        if os.path.exists(users):
            os.chmod(users, 0o600)
        account = "vns.account.%s" % ACCOUNT
        set_values(users, [
            ("vns.general", "currentserver", SERVER_ID),
            (MAYA_VERSION, "installlocation", ini_text(maya_folder)),
            (account, "defaultmaya", MAYA_VERSION),
            (account, "monitorpath", ini_text(watch)),
        ])
        # Server s1 (sub-center 1 of the service) is the current server; its
        # web API, storage back end, authorisation key and version query are
        # the service's, its FTP server the local one. The RUXO server comes
        # from the service's sub-center list at sign-in.
        web = "vns.web.%s" % SERVER_ID
        set_values(os.path.join(conf, "com.vns.zqclient.ini"), [
            ("vns.web", "servers", SERVER_ID),
            (web, "server", url),
            (web, "qns", url + "/quillnest"),
            (web, "ftpserver", "127.0.0.1:%d" % ftp_port),
            ("vns.web", "qnsserver", url + "/quillnest"),
            ("vns.web", "authserver", url + "/auth"),
            ("vns.web", "helpsite", url + "/help"),
            ("vns.web", "rechargesite", url + "/recharge"),
            ("vns.web", "packagesite", url + "/package"),
            ("vns.web", "redirectsite", url),
            # The demo farm's telephone line, for the account panel.
            ("vns.web", "hotline", "000 0000 0000"),
        ])
        set_values(os.path.join(conf, "com.vns.updater.ini"), [("server01", "servicescenter", url + "/update/version")])

    # -- the whole run -------------------------------------------------------------

    def start(self):
        """Starts the servers and points the program folder at them; what a client needs to know."""
        os.makedirs(self.log_dir, exist_ok=True)
        os.makedirs(self.storage, exist_ok=True)
        main_conf = os.path.join(self.program_dir, "Conf", "com.vns.zqclient.ini")
        app_key = read_ini(main_conf, "vns.general", "ruxoapp")
        if not app_key:
            raise RuntimeError("%s names no RUXO application (vns.general/ruxoapp)" % main_conf)

        url = self.start_farm()
        ruxo_port = self.start_ruxo(app_key)
        password, folder = self.prepare_farm(url, ruxo_port)
        ftp_port = self.start_ftp(ACCOUNT, password, folder)
        self.configure_client(url, ftp_port, self.prepare_analyser(), self.prepare_watch_folder())
        return {"url": url, "ftp_port": ftp_port, "ruxo_port": ruxo_port, "storage": self.storage,
                "account_storage": folder, "logs": self.log_dir}

    def serve(self):
        """The servers alone, until the input ends."""
        print("VNS_DEMO " + json.dumps(self.start()))
        sys.stdout.flush()
        sys.stdin.read()
        return 0

    def run(self, client_arguments):
        servers = self.start()
        url, ftp_port, ruxo_port = servers["url"], servers["ftp_port"], servers["ruxo_port"]

        print("Local render-farm service at %s (account demo, password demo); it renders a frame every %g s."
              % (url, self.render_ms / 1000.0))
        print("FTP server at 127.0.0.1:%d and RUXO server host at 127.0.0.1:%d serve %s."
              % (ftp_port, ruxo_port, self.storage))
        print("Sign in as demo / demo; the client's log is %s. Stop it with Ctrl+C."
              % os.path.join(self.program_dir, "Logs", "vns_client.log"))
        sys.stdout.flush()

        command = ["./vns_zanquill_client"] + client_arguments
        if not any(os.environ.get(name) for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")):
            command = ["xvfb-run", "-a"] + command
        client = subprocess.Popen(command, cwd=self.program_dir, stdin=subprocess.DEVNULL,
                                  start_new_session=True, preexec_fn=die_with_parent)
        self.processes.append(("the client", client))
        return client.wait()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2

    def on_signal(signum, frame):
        raise Stop(signum)

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    if sys.argv[1] == "--servers":
        if len(sys.argv) != 6:
            print(__doc__, file=sys.stderr)
            return 2
        build_dir, program_dir, run_dir = (os.path.abspath(path) for path in sys.argv[2:5])
        demo = Demo(build_dir, program_dir, run_dir, os.path.join(run_dir, "storage"), int(sys.argv[5]))
        work = demo.serve
    else:
        demo = Demo(os.path.abspath(sys.argv[1]))
        work = lambda: demo.run(sys.argv[2:])
    code = 0
    try:
        code = work()
    except Stop as stop:
        code = 128 + stop.signum
    except (RuntimeError, OSError, ValueError) as error:
        print("The demo could not start: %s" % error, file=sys.stderr)
        code = 1
    finally:
        # A second signal while stopping must not leave a server behind.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        demo.stop()
    return code


if __name__ == "__main__":
    sys.exit(main())
