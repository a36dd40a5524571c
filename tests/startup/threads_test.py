"""The threads that the program holds while it runs, seen from outside it.

    threads_test.py build/morvane
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

PROGRAM = Path(sys.argv.pop(1)).resolve()

SCRIPT = """SELECT ngrid = 4 VARIABLES u EQUATIONS u: div(grad(u)) + 1 = 0
BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS SUMMARY EXPORT FILE = 'results.txt' REPORT val(u, 0.5, 0.5) AS 'centre'
END
"""


class Threads(unittest.TestCase):
    def threads_at_the_summary(self, blas_threads):
        """The program's thread count while it waits to write its summary into a pipe, and the
        summary. `blas_threads` is the size of the BLAS pool asked for, or None for no choice."""
        with tempfile.TemporaryDirectory() as scratch:
            folder = Path(scratch)
            (folder / "case.pde").write_text(SCRIPT)
            os.mkfifo(folder / "results.txt")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("OPENBLAS_NUM_THREADS", "DISPLAY", "WAYLAND_DISPLAY")}
            env["HOME"] = scratch
            if blas_threads:
                env["OPENBLAS_NUM_THREADS"] = str(blas_threads)
            child = subprocess.Popen([PROGRAM, "-S", "case.pde"], cwd=folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            process = Path(f"/proc/{child.pid}")
            summary = None
            try:
                # Opening the pipe waits until it is read: the run stands still there.
                deadline = time.monotonic() + 300
                while (process / "wchan").read_text() != "wait_for_partner":
                    self.assertIsNone(child.poll(), "the run ended before its summary")
                    self.assertLess(time.monotonic(), deadline, "no summary written")
                    time.sleep(0.01)
                status = (process / "status").read_text()
                threads = int(status.split("Threads:")[1].split()[0])
                summary = (folder / "results.txt").read_text()
            finally:
                if summary is None:
                    child.kill()
                child.wait(timeout=300)
            self.assertEqual(child.returncode, 0)
            return threads, summary

    def test_blas_keeps_no_pool_of_its_own_unless_the_user_sizes_one(self):
        chosen, summary = self.threads_at_the_summary(1)
        self.assertIn("centre=", summary)
        unchosen, summary = self.threads_at_the_summary(None)
        self.assertIn("centre=", summary)
        self.assertEqual(unchosen, chosen)
        sized, _ = self.threads_at_the_summary(3)
        self.assertEqual(sized, chosen + 2)


if __name__ == "__main__":
    unittest.main()
