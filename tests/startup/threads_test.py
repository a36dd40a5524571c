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
BLAS = ("OPENBLAS_NUM_THREADS", "OPENBLAS_THREAD_TIMEOUT")


class Threads(unittest.TestCase):
    def at_the_summary(self, **chosen):
        """The program's thread count and BLAS settings while it waits to write its summary into
        a pipe, with the BLAS settings that the user chose."""
        with tempfile.TemporaryDirectory() as scratch:
            folder = Path(scratch)
            (folder / "case.pde").write_text(SCRIPT)
            os.mkfifo(folder / "results.txt")
            hidden = BLAS + ("DISPLAY", "WAYLAND_DISPLAY")
            env = {k: v for k, v in os.environ.items() if k not in hidden} | chosen
            env["HOME"] = scratch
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
                threads = int((process / "status").read_text().split("Threads:")[1].split()[0])
                settings = dict(entry.split("=", 1) for entry in
                                (process / "environ").read_text().split("\0") if "=" in entry)
                summary = (folder / "results.txt").read_text()
            finally:
                if summary is None:
                    child.kill()
                child.wait(timeout=300)
            self.assertEqual(child.returncode, 0)
            self.assertIn("centre=", summary)
            return threads, {name: settings.get(name) for name in BLAS}

    def test_blas_keeps_no_pool_of_its_own_unless_the_user_sizes_one(self):
        one, _ = self.at_the_summary(OPENBLAS_NUM_THREADS="1")
        unchosen, settings = self.at_the_summary()
        self.assertEqual(unchosen, one)
        # Idle threads sleep far sooner than the library's own 2^28 cycles.
        timeout = settings["OPENBLAS_THREAD_TIMEOUT"]
        self.assertIsNotNone(timeout, "idle threads spin for the library's own time")
        self.assertLess(int(timeout), 28)
        chosen = dict(OPENBLAS_NUM_THREADS="3", OPENBLAS_THREAD_TIMEOUT="25")
        sized, settings = self.at_the_summary(**chosen)
        self.assertEqual(sized, one + 2)
        self.assertEqual(settings, chosen)


if __name__ == "__main__":
    unittest.main()
