"""The demo farm and a signed-in client against it, for the benchmarks beside this file.

A copy of the build's program folder (the build's own stays untouched) in a
work folder, its users file set so that the demo account signs in by itself,
the run command's servers (scripts/run_demo.py: the farm, the FTP server and
the RUXO host) and the client on a virtual display, with home, configuration
and temporary folders of its own.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from run_demo import RENDER_MS_PER_FRAME, Demo, control, set_values  # noqa: E402,F401


class Driver:
    """The test driver inside the host: one answer line per command line."""

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.buffer = b""

    def send(self, command, timeout=10):
        if self.sock is None:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(timeout)
            self.sock.connect(self.path)
        self.sock.sendall(command.encode("utf-8") + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the host closed the driver's socket")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8")

    def wait_for(self, command, prefix, timeout):
        deadline = time.monotonic() + timeout
        answer = ""
        while time.monotonic() < deadline:
            try:
                answer = self.send(command)
            except OSError:
                self.sock = None
                answer = "error not connected"
            if answer.startswith(prefix):
                return answer
            time.sleep(0.05)
        raise RuntimeError("%s: %s" % (command, answer))


class DemoClient:
    """stage(), start(), then the client runs signed in as demo until stop()."""

    def __init__(self, build, work, render_ms=RENDER_MS_PER_FRAME, driver=False, user_values=()):
        self.build = build
        self.work = work
        self.render_ms = render_ms
        self.program = os.path.join(work, "client")
        self.with_driver = driver
        self.user_values = list(user_values)
        self.demo = None
        self.host = None
        self.driver = None

    def stage(self):
        """The program folder's copy (with the test driver when asked) and the client's environment."""
        shutil.copytree(os.path.join(self.build, "bin"), self.program, symlinks=True,
                        ignore=shutil.ignore_patterns("Logs", "result", "zi3zoravi_*"))
        if self.with_driver:
            shutil.copy(os.path.join(self.build, "tests", "plugins", "com.vns.testdriver_1.0.0.so"),
                        os.path.join(self.program, "Plugins"))
        set_values(os.path.join(self.program, "Conf", "com.vns.default.ini"),
                   [("vns.general", "singleinstance", "false")])
        users = os.path.join(self.program, "Data", "com.vns.users.ini")
        if os.path.exists(users):
            os.remove(users)
        shutil.copyfile(os.path.join(self.program, "Conf", "com.vns.users.ini"), users)
        home = os.path.join(self.work, "home")
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        TMPDIR=os.path.join(self.work, "tmp"), QT_QPA_PLATFORM="xcb",
                        VNS_TEST_DRIVER=os.path.join(self.work, "driver.socket"))
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(self.env[name], exist_ok=True)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        if not self.with_driver:
            self.env.pop("VNS_TEST_DRIVER")
        # The password as the sign-in window stores a remembered one (the key
        # lies below the client's configuration folder).
        protected = subprocess.run([os.path.join(self.build, "bench", "bin", "vns_bench_protect"), "demo"],
                                   env=self.env, check=True, capture_output=True, text=True).stdout.strip()
        set_values(users, [("vns.general", "welcome", "1"), ("vns.transfer", "type", "0"),
                           ("vns.account", "accounts", "demo"), ("vns.account", "lastlogin", "demo"),
                           ("vns.loginname.id", "demo", "demo"), ("vns.account.demo", "password", protected),
                           ("vns.account.demo", "rememberme", "1"), ("vns.account.demo", "autologin", "1"),
                           ("vns.account.demo", "setmaya", "true")] + self.user_values)

    def start(self, timeout):
        """The servers and the client; returns once the client asked the farm for its jobs."""
        self.demo = Demo(self.build, self.program, os.path.join(self.work, "demo"),
                         os.path.join(self.work, "demo", "storage"), self.render_ms)
        self.servers = self.demo.start()
        self.url = self.servers["url"]
        self.host = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "./vns_zanquill_client"],
                                     cwd=self.program, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(self.work, "host.log"), "w"),
                                     stderr=subprocess.STDOUT, start_new_session=True)
        if self.with_driver:
            self.driver = Driver(self.env["VNS_TEST_DRIVER"])
            self.driver.wait_for("geometry VNZqClientForm", "ok 128 102 1058 768 shown", timeout)
        deadline = time.monotonic() + timeout
        while not any(r["path"] == "/api/job/list" for r in self.requests()):
            if time.monotonic() > deadline or self.host.poll() is not None:
                raise RuntimeError("the client never asked for its jobs; see %s"
                                   % os.path.join(self.work, "host.log"))
            time.sleep(0.1)

    def requests(self):
        """Every request the farm received, oldest first."""
        return control(self.url, "GET", "requests")

    def client_pid(self):
        """The client process below xvfb-run."""
        children = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/comm" % pid) as comm:
                    children.setdefault(int(fields[1]), []).append((int(pid), comm.read().strip()))
            except OSError:
                continue
        queue = [self.host.pid]
        while queue:
            for pid, name in children.get(queue.pop(), []):
                if name.startswith("vns_zanquill"):
                    return pid
                queue.append(pid)
        return None

    def stop(self):
        if self.host is not None and self.host.poll() is None:
            os.killpg(self.host.pid, signal.SIGTERM)
            try:
                self.host.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.host.pid, signal.SIGKILL)
                self.host.wait()
        if self.demo is not None:
            self.demo.stop()
