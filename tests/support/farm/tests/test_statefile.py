"""The state kept from one run to the next: jobs and numbering go on, an
unreadable file is set aside, and a service without a file starts fresh."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(os.path.dirname(HERE), "vns_farm_service.py")
sys.path.insert(0, os.path.dirname(HERE))

from farmservice import webapi  # noqa: E402
from farmservice.state import Farm  # noqa: E402
from farmservice.statefile import StateFile  # noqa: E402


def submit(farm, name):
    token = webapi.handle(farm, "POST", "/api/user/login", {"username": "demo", "password": "demo"})[1]["data"]["token"]
    fields = {"username": "demo", "token": token, "job": json.dumps({"jobName": name})}
    return webapi.handle(farm, "POST", "/api/job/submit", fields)[1]["data"]["job"][0]


class StateFileCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "storage", "farm-state.json")

    def tearDown(self):
        self.folder.cleanup()

    def test_jobs_and_numbers_go_on_in_the_next_run(self):
        first = Farm("http://127.0.0.1:1")
        kept = StateFile(first, self.path)
        self.assertTrue(kept.load())
        ids = [submit(first, "first"), submit(first, "second")]
        # A number handed out for something else than a job is not handed out again either.
        last = first.next_id()
        first.state["groups"].append({"tag_id": first.next_id(), "tag_name": "kept", "owner": "demo"})
        kept.stop()

        second = Farm("http://127.0.0.1:1")
        self.assertTrue(StateFile(second, self.path).load())
        self.assertEqual([second.job(job_id)["job_name"] for job_id in ids], ["first", "second"])
        self.assertIn("kept", [group["tag_name"] for group in second.state["groups"]])
        self.assertEqual(second.sessions, {})
        following = submit(second, "third")
        self.assertGreater(int(following), int(last) + 1)
        self.assertEqual(len(second.jobs_of("demo")), len(first.jobs_of("demo")) + 1)

        # Without the file the next farm starts fresh, with the first numbers again.
        fresh = Farm("http://127.0.0.1:1")
        self.assertIsNone(fresh.job(ids[0]))
        self.assertEqual(submit(fresh, "fresh"), ids[0])

    def test_an_unreadable_file_is_set_aside(self):
        for text in ("{not json", json.dumps([1, 2]), json.dumps({"state": {"jobs": 5}})):
            with self.subTest(text=text):
                os.makedirs(os.path.dirname(self.path), exist_ok=True)
                with open(self.path, "w", encoding="utf-8") as out:
                    out.write(text)
                farm = Farm("http://127.0.0.1:1")
                kept = StateFile(farm, self.path)
                self.assertFalse(kept.load())
                with open(self.path + ".unreadable", encoding="utf-8") as aside:
                    self.assertEqual(aside.read(), text)
                # The demo state, fresh, and written anew.
                self.assertEqual(farm.job("1001")["job_name"], "shot_010.mb")
                kept.save()
                self.assertTrue(StateFile(Farm("http://127.0.0.1:1"), self.path).load())

    def test_the_service_program_keeps_its_jobs_across_runs(self):
        def run():
            process = subprocess.Popen(["/usr/bin/python3", SERVICE, "--state-file", self.path],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            base = process.stdout.readline().split()[-1]

            def call(path, fields):
                data = urllib.parse.urlencode(fields).encode("utf-8")
                with urllib.request.urlopen(base + path, data=data, timeout=10) as reply:
                    return json.loads(reply.read().decode("utf-8"))
            token = call("/api/user/login", {"username": "demo", "password": "demo"})["data"]["token"]
            session = {"username": "demo", "token": token}
            job_id = call("/api/job/submit", dict(session, job=json.dumps({"jobName": "shot"})))["data"]["job"][0]
            listed = call("/api/job/list", dict(session, pageSize="100"))["data"]["list"]
            process.terminate()
            self.assertEqual(process.wait(10), 0)
            process.stdout.close()
            process.stderr.close()
            return job_id, [job["job_id"] for job in listed]

        first, _ = run()
        second, listed = run()
        self.assertNotEqual(first, second)
        self.assertIn(first, listed)


if __name__ == "__main__":
    unittest.main()
