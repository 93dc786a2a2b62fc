"""The farm's jobs and numbering kept in a file from one run to the next.

A real service never hands out a job number twice. The run command's farm
(scripts/run_demo.py) keeps its state in its storage folder so that a second
run goes on where the first stopped: the jobs, their frames and output, the
groups and the next number. Sessions are not kept: every run signs in anew.
Without a file (tests, the default) the service starts fresh.

The state is written when it changed, at most once a period, and when the
service stops; always whole, through a file beside it that replaces it. A
file that cannot be read is set aside (".unreadable") rather than written
over, and the service starts fresh.
"""

import json
import os
import sys
import threading

VERSION = 1
PERIOD_S = 1.0


class StateFile:
    def __init__(self, farm, path, period_s=PERIOD_S):
        self.farm = farm
        self.path = os.path.abspath(path)
        self.period_s = period_s
        self._written = None
        self._stop = threading.Event()
        self._thread = None

    def load(self):
        """Takes the state of the file, when there is one; False when it was set aside."""
        if not os.path.exists(self.path):
            return True
        try:
            with open(self.path, encoding="utf-8") as kept:
                text = kept.read()
            data = json.loads(text)
            if not isinstance(data, dict) or not isinstance(data.get("state"), dict):
                raise ValueError("no \"state\" object")
            self.farm.restore(data["state"], data.get("next_id"))
        except Exception as error:  # whatever the file holds, the service starts
            aside = self.path + ".unreadable"
            os.replace(self.path, aside)
            sys.stderr.write("farm: the kept state %s could not be read (%s); set aside as %s, starting fresh\n"
                             % (self.path, error, aside))
            return False
        self._written = text
        return True

    def save(self):
        """Writes the state when it differs from what the file holds."""
        with self.farm.lock:
            text = json.dumps({"version": VERSION, "next_id": self.farm.last_id(), "state": self.farm.state},
                              ensure_ascii=False, sort_keys=True)
        if text == self._written:
            return
        folder = os.path.dirname(self.path)
        os.makedirs(folder, exist_ok=True)
        partial = self.path + ".part"
        with open(partial, "w", encoding="utf-8") as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.replace(partial, self.path)
        self._written = text

    def start(self):
        self._thread = threading.Thread(target=self._loop, name="state-file", daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(5)
        self.save()

    def _loop(self):
        while not self._stop.wait(self.period_s):
            try:
                self.save()
            except OSError as error:
                sys.stderr.write("farm: the state could not be kept in %s: %s\n" % (self.path, error))
