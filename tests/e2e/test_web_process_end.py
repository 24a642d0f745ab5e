"""The program outlives its web process: killed, it comes back with every page in a new one,
the pet in its place; a web process that keeps dying ends the program with status 101."""

import os
import signal
import time
import unittest

from tovelin_driver import Tovelin, geometry, run, wait_until


def web_processes(program):
    """The WebKit web processes the program started."""
    found = []
    for pid in program.pids():
        try:
            name = run("ps", "-o", "comm=", "-p", str(pid)).strip()
        except Exception:
            continue
        if name.startswith("WebKitWebProces"):
            found.append(pid)
    return found


def kill_web_process(program):
    pids = wait_until(lambda: web_processes(program), 10)
    assert pids, "no web process found"
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not set(pids) & set(web_processes(program)), 5)
    return pids


class WebProcessEnd(unittest.TestCase):
    def test_killed_web_process_comes_back_with_the_pet_in_place(self):
        with Tovelin() as program:
            program.eval("pet", "window.__before_kill = true; return true")
            # Until the engine has put the pet on its floor, the window stands where the start
            # placed it, 2 px inside the monitor's corner, which is not the floor line.
            program.wait_pet(lambda p: p["state"] in ("idle", "walk", "run") and p["y"] == p["floorY"])
            program.window_where_sent()
            killed = kill_web_process(program)
            # With its page gone nothing moves the window: this is where the pet was.
            before = geometry("Tovelin Pet")
            # Every page loads again in a new process and answers; the marker is gone.
            for label in ("pet", "main", "quick", "notepad", "fab-menu"):
                program.wait_ready(label, timeout=20)
            self.assertIsNone(program.eval("pet", "return window.__before_kill ?? null"))
            self.assertEqual(program.invoke("pet", "get_platform"), {"ok": "linux"})
            self.assertFalse(set(killed) & set(web_processes(program)))
            after = geometry("Tovelin Pet")
            self.assertTrue(after["mapped"])
            # The new page takes the pet up where it stood (it may have walked a step since).
            self.assertEqual(after["y"], before["y"])
            self.assertLess(abs(after["x"] - before["x"]), 80, (after, before))
            self.assertIsNone(program.process.poll())
            self.assertIn("loading the pages again", program.output())

    def test_a_web_process_that_keeps_ending_ends_the_program_with_101(self):
        with Tovelin() as program:
            for _ in range(3):
                kill_web_process(program)
                program.wait_ready("pet", timeout=20)
            kill_web_process(program)
            self.assertEqual(program.wait_exit(20), 101)
            # One end, seen by all five views, is told once.
            self.assertEqual(program.output().count("ended more than 3 times within 60 seconds"),
                             1, program.output())


if __name__ == "__main__":
    unittest.main()
