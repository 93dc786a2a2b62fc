"""The job-info reply's shape and the control call that patches one job."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from farmservice import control, webapi  # noqa: E402
from farmservice.state import Farm  # noqa: E402


class JobInspect(unittest.TestCase):

    def setUp(self):
        self.farm = Farm("http://127.0.0.1:1")
        self.farm.load({"accounts": [{"username": "ann", "password": "pw"}],
                        "jobs": [{"job_id": "7", "job_status": 1, "frame_count": 3,
                                  "split": {"splitRender": True, "splitBlock": 4, "splitPixel": 3}},
                                 {"job_id": "8"}]})
        status, reply = webapi.handle(self.farm, "POST", "/api/user/login",
                                      {"username": "ann", "password": "pw"})
        self.token = reply["data"]["token"]

    def info(self, job_id):
        status, reply = webapi.handle(self.farm, "POST", "/api/job/info",
                                      {"id": job_id, "username": "ann", "token": self.token})
        self.assertEqual(status, 200)
        return reply["data"]

    def test_state_beside_and_inside_and_split_values(self):
        data = self.info("7")
        self.assertEqual(data["jobStatus"], 1)
        self.assertEqual(data["jobDatas"]["jobStatus"], 1)
        self.assertEqual(data["maxDatas"], {"splitRender": True, "splitBlock": 4, "splitPixel": 3})
        self.assertEqual(self.info("8")["maxDatas"], {})

    def test_patch_fields_detail_and_frames(self):
        status, reply = control.handle(self.farm, "POST", "/control/job", "",
                                       {"job_id": "7", "job_status": 4, "job_priority": 42,
                                        "detail": {"render": "redshift"},
                                        "frames": [{"frame_id": "f1", "price": None}]})
        self.assertEqual((status, reply), (200, {"ok": True}))
        job = self.farm.job("7")
        self.assertEqual((job["job_status"], job["job_priority"]), (4, 42))
        self.assertEqual(job["detail"]["render"], "redshift")
        self.assertEqual(job["detail"]["jobId"], "7")
        self.assertEqual(len(job["frames"]), 1)
        self.assertIsNone(job["frames"][0]["price"])
        self.assertEqual(job["frames"][0]["frame_status"], 0)
        self.assertEqual(self.info("7")["jobDatas"]["jobStatus"], 4)

    def test_patch_refusals(self):
        for body in ({}, {"job_id": "99"}, {"job_id": "7", "detail": []}, {"job_id": "7", "frames": [1]}):
            status, reply = control.handle(self.farm, "POST", "/control/job", "", body)
            self.assertEqual(status, 400, body)
            self.assertIn("error", reply)
        self.assertEqual(self.farm.job("7")["job_status"], 1)


if __name__ == "__main__":
    unittest.main()
