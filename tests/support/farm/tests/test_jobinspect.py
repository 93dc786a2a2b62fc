"""The job-info reply's shape and the control call that patches one job."""

import json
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

    def test_details_name_renderers_and_gpus_of_the_description(self):
        cases = [
            # (description, "renderType", "gpus")
            ({"renderType": "arnold", "gpuNum": 2,
              "layers": [{"layerId": "beauty", "renderType": "redshift", "gpuNum": 4}]}, "arnold", "2"),
            ({"layers": [{"layerId": "a", "renderType": "redshift", "gpuNum": 4},
                         {"layerId": "b", "renderType": "arnold", "gpuNum": 8},
                         {"layerId": "c", "renderType": "redshift"}]}, "redshift, arnold", "4"),
            ({"renderType": "", "gpuNum": "", "layers": [{"renderType": " vray ", "gpuNum": "1"}]}, "vray", "1"),
            ({"gpuNum": 0, "layers": [{"layerId": "a"}, {"renderType": "arnold", "gpuNum": 3}]}, "arnold", "0"),
            # Only the first layer's count stands for the job.
            ({"layers": [{"layerId": "a"}, {"gpuNum": 3}]}, "", ""),
            ({"sceneFile": "/proj/shot.ma", "layers": [{"layerId": "a", "frameSettings": "1-3x1a1"}]}, "", ""),
            ("not json", "", ""),
        ]
        for described, renderers, gpus in cases:
            with self.subTest(described=described):
                text = described if isinstance(described, str) else json.dumps(described)
                status, reply = webapi.handle(self.farm, "POST", "/api/job/submit",
                                              {"job": text, "username": "ann", "token": self.token})
                job_id = reply["data"]["job"][0]
                details = self.info(job_id)["jobDatas"]
                self.assertEqual((details["renderType"], details["gpus"]), (renderers, gpus))
                # Unnamed, they are left out of the submission's details, as the other keys are.
                described = described if isinstance(described, dict) else {}
                shown = webapi._described_detail(described, self.farm.account("ann"))
                self.assertEqual(("renderType" in shown, "gpus" in shown), (bool(renderers), bool(gpus)))
        # The keys the details showed before stay as they were.
        details = self.info(self.farm.state["jobs"][-2]["job_id"])["jobDatas"]
        self.assertEqual((details["sceneFile"], details["layer"], details["frames"]), ("/proj/shot.ma", "a", "1-3x1a1"))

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
