"""The job list's time conditions and order, the time a new job is stamped
with, and the demo state's jobs."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from farmservice import control  # noqa: E402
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

    def submit(self):
        fields = dict(self.session, job=json.dumps({"jobName": "shot"}))
        return webapi.handle(self.farm, "POST", "/api/job/submit", fields)[1]["data"]["job"][0]

    def sorted_ids(self, orderby):
        fields = dict(self.session, pageSize="100",
                      sort=json.dumps({"field": "job_submit_time", "orderby": orderby}))
        return [job["job_id"] for job in webapi.handle(self.farm, "POST", "/api/job/list", fields)[1]["data"]["list"]]

    def test_submit_time_option_stamps_new_jobs(self):
        status, reply = control.handle(self.farm, "POST", "/control/state", "",
                                       {"options": {"unzip_polls": 2, "submit_time": "2026-12-16 10:00:00"}})
        self.assertEqual((status, reply), (200, {"ok": True}))
        control.handle(self.farm, "POST", "/control/state", "", {"options": {"zip_polls": 1}})
        self.assertEqual(self.farm.state["options"]["submit_time"], "2026-12-16 10:00:00")
        self.assertEqual(self.farm.state["options"]["unzip_polls"], 2)
        # Seeded jobs keep their own time, whether merged or loaded with the option.
        self.farm.merge({"jobs": [{"job_id": "1", "owner": "demo", "job_submit_time": "2026-03-01 08:00:00"}]})
        self.assertEqual(self.farm.job("1")["job_submit_time"], "2026-03-01 08:00:00")
        for simulated in (False, True):
            with self.subTest(simulated=simulated):
                self.farm.merge({"simulation": {"enabled": simulated}})
                job_id = self.submit()
                self.assertEqual(self.farm.job(job_id).get("simulated", False), simulated)
                listed = self.listed({"job_increasement": job_id})["data"]["list"]
                self.assertEqual([job["job_submit_time"] for job in listed], ["2026-12-16 10:00:00"])
        self.assertEqual(self.farm.job("1")["job_submit_time"], "2026-03-01 08:00:00")

        self.farm.load({"accounts": [{"username": "demo", "password": "demo"}],
                        "options": {"submit_time": "2026-12-16 10:00:00"},
                        "jobs": [{"job_id": "2", "job_submit_time": "2026-04-01 08:00:00"}]})
        self.assertEqual(self.farm.job("2")["job_submit_time"], "2026-04-01 08:00:00")

    def test_without_submit_time_new_jobs_get_the_local_time(self):
        for option in ({}, {"submit_time": ""}):
            with self.subTest(option=option):
                self.farm.merge({"options": option})
                before = time.strftime("%Y-%m-%d %H:%M:%S")
                job_id = self.submit()
                after = time.strftime("%Y-%m-%d %H:%M:%S")
                self.assertTrue(before <= self.farm.job(job_id)["job_submit_time"] <= after)

    def test_jobs_of_the_same_second_stay_in_the_order_they_came(self):
        self.farm.merge({"options": {"submit_time": "2026-12-16 10:00:00"}, "jobs": [
            {"job_id": "1", "owner": "demo", "job_submit_time": "2026-12-16 10:00:00"},
            {"job_id": "2", "owner": "demo", "job_submit_time": "2026-12-16 09:00:00"},
            {"job_id": "3", "owner": "demo", "job_submit_time": "2026-12-16 10:00:00"},
        ]})
        first, second = self.submit(), self.submit()
        cases = [
            ("DESC", ["1", "3", first, second, "2"]),
            ("ASC", ["2", "1", "3", first, second]),
        ]
        for orderby, expected in cases:
            with self.subTest(orderby=orderby):
                self.assertEqual(self.sorted_ids(orderby), expected)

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
