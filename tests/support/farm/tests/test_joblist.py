"""The job list's time conditions and the demo state's jobs."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from farmservice import state as S  # noqa: E402
from farmservice import webapi  # noqa: E402
from farmservice.state import Farm  # noqa: E402


class JobListCase(unittest.TestCase):
    def setUp(self):
        self.farm = Farm("http://127.0.0.1:1")
        token = webapi.handle(self.farm, "POST", "/api/user/login",
                              {"username": "demo", "password": "demo"})[1]["data"]["token"]
        self.session = {"username": "demo", "token": token}

    def listed(self, conditions, page=1):
        fields = dict(self.session, page=str(page), pageSize="20", conditions=json.dumps(conditions))
        status, reply = webapi.handle(self.farm, "POST", "/api/job/list", fields)
        self.assertEqual(status, 200)
        return reply

    def test_demo_state_fills_three_pages(self):
        reply = self.listed({})
        self.assertEqual(reply["data"]["total"], 45)
        self.assertEqual(len(self.listed({}, page=3)["data"]["list"]), 5)
        jobs = self.farm.state["jobs"]
        shown = {job["job_status"] for job in jobs}
        self.assertTrue({S.JS_WAITING, S.JS_RUNNING, S.JS_PAUSE, S.JS_FINISHED, S.JS_DELETED, S.JS_WAIT_FORMAL,
                         S.JS_FAILED, S.JS_ARREARS, S.JS_PAUSE_ARREARS} <= shown)
        self.assertTrue(any(job["is_timeout"] for job in jobs))
        self.assertTrue(any(job["job_cost"] is None for job in jobs))
        self.assertEqual(sorted(g["tag_name"] for g in self.farm.state["groups"]), ["Characters", "Lighting"])
        for group in self.farm.state["groups"]:
            self.assertTrue(self.listed({"job_tag": group["tag_id"]})["data"]["total"] > 0)

    def test_time_ranges(self):
        self.farm.merge({"jobs": [
            {"job_id": "1", "owner": "demo", "job_submit_time": "2026-03-01 08:00:00",
             "job_end_time": "2026-03-01 09:00:00"},
            {"job_id": "2", "owner": "demo", "job_submit_time": "2026-03-02 08:00:00",
             "job_end_time": "2026-03-03 09:00:00"},
            {"job_id": "3", "owner": "demo", "job_submit_time": "2026-03-02 10:00:00"},
        ]})
        cases = [
            ({}, ["1", "2", "3"]),
            ({"start_min_time": "2026-03-02 00:00:00"}, ["2", "3"]),
            ({"start_min_time": "2026-03-02 00:00:00", "start_max_time": "2026-03-02 09:00:00"}, ["2"]),
            # Bounds hold their own second.
            ({"start_max_time": "2026-03-01 08:00:00"}, ["1"]),
            # A job that has not ended falls in no end range.
            ({"end_min_time": "2026-03-01 00:00:00", "end_max_time": "2026-03-31 00:00:00"}, ["1", "2"]),
            ({"end_min_time": "2026-03-02 00:00:00", "start_max_time": "2026-03-02 09:00:00"}, ["2"]),
            ({"end_max_time": ""}, ["1", "2", "3"]),
        ]
        for conditions, expected in cases:
            with self.subTest(conditions=conditions):
                listed = [job["job_id"] for job in self.listed(conditions)["data"]["list"]]
                self.assertEqual(listed, expected)

    def test_time_in_another_form_is_refused(self):
        for value in ("2026-03-01", "01.03.2026 08:00:00", "2026-03-01T08:00:00"):
            fields = dict(self.session, conditions=json.dumps({"end_min_time": value}))
            reply = webapi.handle(self.farm, "POST", "/api/job/list", fields)[1]
            self.assertEqual(reply["ret"], webapi.RET_BAD_REQUEST, value)

    def test_software_by_name_and_version(self):
        self.farm.merge({"jobs": [
            {"job_id": "1", "owner": "demo", "job_type": "Maya2018"},
            {"job_id": "2", "owner": "demo", "job_type": "Maya2019@Maya 2019"},
            {"job_id": "3", "owner": "demo", "job_type": "Maya2019"},
        ]})
        listed = lambda value: [j["job_id"] for j in self.listed({"job_type": value})["data"]["list"]]
        self.assertEqual(listed("Maya2018@Maya 2018"), ["1"])
        self.assertEqual(listed("Maya2019@Maya 2019"), ["2", "3"])
        self.assertEqual(listed("Maya2020@Maya 2020"), [])


if __name__ == "__main__":
    unittest.main()
