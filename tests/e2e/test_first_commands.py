"""The first commands a newcomer types: `make run` on a machine without a display."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class MakeRun(unittest.TestCase):
    def test_without_a_display_it_says_so_in_one_line_and_builds_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            build = os.path.join(folder, "build")
            env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
            # The time limit only keeps a broken Makefile (one that builds first) from hanging the suite.
            done = subprocess.run(["make", "--no-print-directory", "-C", ROOT, "run", f"BUILD={build}"], env=env,
                                  capture_output=True, text=True, timeout=120)
            self.assertNotEqual(done.returncode, 0)
            self.assertEqual(done.stdout, "")
            lines = done.stderr.splitlines()
            self.assertEqual(len(lines), 1, done.stderr)
            self.assertIn("aucun affichage", lines[0])
            self.assertFalse(os.path.exists(build), "make run configured or built before saying there is no display")


if __name__ == "__main__":
    unittest.main(verbosity=2)
