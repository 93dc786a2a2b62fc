"""Fault rules as the client meets them: the service on a port of its own,
spoken to over HTTP."""

import json
import os
import socket
import sys
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from farmservice.server import FarmServer  # noqa: E402

LOST_SUBMIT = {"ret": 200, "msg": "success", "data": {"isEnough": True, "isBeyond": False, "job": []}}


class AfterFault(unittest.TestCase):
    """"after": the command runs, then another answer goes out."""

    def setUp(self):
        self.server = FarmServer(0)
        thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        thread.start()

        def stop():
            self.server.shutdown()
            self.server.server_close()
            thread.join(10)
        self.addCleanup(stop)
        self.base = self.server.farm.base
        token = self.post("/api/user/login", {"username": "demo", "password": "demo"})["data"]["token"]
        self.session = {"username": "demo", "token": token}

    def post(self, path, fields=None, body=None, timeout=10):
        data = json.dumps(body).encode() if body is not None else urllib.parse.urlencode(fields or {}).encode()
        with urllib.request.urlopen(self.base + path, data, timeout=timeout) as reply:
            return json.loads(reply.read().decode())

    def fault(self, rule):
        request = urllib.request.Request(self.base + "/control/faults", json.dumps(rule).encode(), method="POST")
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status
        except urllib.error.HTTPError as error:
            return error.code

    def state(self):
        with urllib.request.urlopen(self.base + "/control/state", timeout=10) as reply:
            return json.loads(reply.read().decode())

    def submit(self, name, timeout=10):
        fields = dict(self.session, job=json.dumps({"jobName": name, "renderType": "arnold"}))
        return self.post("/api/job/submit", fields, timeout=timeout)

    def named(self, name):
        return [job for job in self.server.farm.state["jobs"] if job["job_name"] == name]

    def test_the_command_runs_and_the_rule_answers(self):
        cases = [
            # (rule's own keys, answer)
            ({"body": LOST_SUBMIT}, LOST_SUBMIT),
            ({"body": [1, "two"]}, [1, "two"]),
            ({"body": "text"}, "text"),
            ({}, None),
        ]
        for index, (keys, answer) in enumerate(cases):
            with self.subTest(keys=keys):
                name = "lost_%d" % index
                self.assertEqual(self.fault(dict({"path": "/api/job/submit", "mode": "after", "times": 1}, **keys)),
                                 200)
                self.assertEqual(self.submit(name), answer)
                made = self.named(name)
                self.assertEqual(len(made), 1)
                self.assertEqual(made[0]["detail"]["renderType"], "arnold")
                # The rule was for one request: the next submission is answered as usual.
                reply = self.submit(name + "_again")
                self.assertEqual(reply["data"]["job"], [self.named(name + "_again")[0]["job_id"]])
        self.assertEqual(self.server.farm.faults, [])

    def test_other_commands_and_refusals_run_too(self):
        # A refused command stays refused; the answer is still the rule's.
        self.server.farm.merge({"accounts": [{"username": "demo", "password": "demo", "max_jobs": 0}]})
        token = self.post("/api/user/login", {"username": "demo", "password": "demo"})["data"]["token"]
        self.session["token"] = token
        self.fault({"path": "/api/job/submit", "mode": "after", "body": {"ret": 500}, "times": 1})
        self.assertEqual(self.submit("refused"), {"ret": 500})
        self.assertEqual(self.named("refused"), [])
        # Any command: a job stopped behind an answer that says otherwise.
        self.fault({"path": "/api/job/stop", "mode": "after", "body": {"ret": 404, "msg": "no such job"}})
        self.assertEqual(self.post("/api/job/stop", dict(self.session, id="1002")), {"ret": 404, "msg": "no such job"})
        self.assertEqual(self.server.farm.job("1002")["job_status"], 2)

    def test_delay_and_a_held_answer_the_client_gave_up_on(self):
        self.fault({"path": "/api/job/submit", "mode": "after", "times": 1, "delay_ms": 300, "body": LOST_SUBMIT})
        started = time.monotonic()
        self.assertEqual(self.submit("delayed"), LOST_SUBMIT)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertEqual(len(self.named("delayed")), 1)

        self.fault({"path": "/api/job/submit", "mode": "after", "times": 1, "hold_reply_ms": 1500,
                    "body": LOST_SUBMIT})
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            self.submit("held", timeout=0.5)
        # The job was made before the answer was held back; the state lists
        # the request until its answer has left.
        self.assertEqual(len(self.named("held")), 1)
        held = self.state()["held_replies"]
        self.assertEqual([entry["path"] for entry in held], ["/api/job/submit"])
        self.assertIn("held", held[0]["fields"]["job"])
        deadline = time.monotonic() + 10
        while self.state()["held_replies"] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.state()["held_replies"], [])
        self.assertEqual(self.submit("after_held")["data"]["job"], [self.named("after_held")[0]["job_id"]])

    def test_a_pause_until_cleared_ends_with_the_clear(self):
        # Before the command (nothing made until the clear), or before the
        # answer of a command that ran (made at once, the answer held).
        for key, made_at_once in (("delay_ms", False), ("hold_reply_ms", True)):
            with self.subTest(key):
                self.fault({"path": "/api/job/submit", "mode": "delay", "times": 1, key: 60000,
                            "until_cleared": True})
                name = "released_" + key
                replies = []
                started = time.monotonic()
                held = threading.Thread(target=lambda name=name: replies.append(self.submit(name, timeout=60)))
                held.start()
                # Answers to others pass while it waits; the rule went with its one request.
                deadline = time.monotonic() + 10
                while self.server.farm.faults and time.monotonic() < deadline:
                    time.sleep(0.01)
                if made_at_once:
                    while not self.state()["held_replies"] and time.monotonic() < deadline:
                        time.sleep(0.01)
                passing = "passing_" + key
                self.assertEqual(self.submit(passing)["data"]["job"], [self.named(passing)[0]["job_id"]])
                self.assertEqual(len(self.named(name)), 1 if made_at_once else 0)
                self.assertEqual(replies, [])
                request = urllib.request.Request(self.base + "/control/faults", method="DELETE")
                with urllib.request.urlopen(request, timeout=10):
                    pass
                held.join(30)
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(replies[0]["data"]["job"], [self.named(name)[0]["job_id"]])
                self.assertEqual(self.state()["held_replies"], [])

    def test_unknown_mode_is_refused(self):
        self.assertEqual(self.fault({"path": "/api/job/submit", "mode": "afterwards"}), 400)


if __name__ == "__main__":
    unittest.main()
