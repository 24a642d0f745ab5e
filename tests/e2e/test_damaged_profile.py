"""A damaged profile: the page storage's database replaced by a folder, its folder by a file, a
token key file that holds no key. The program starts, the settings say what is damaged, and a
fresh start keeps a copy of what was there; afterwards what is stored lasts again."""

import json
import os
import shutil
import signal
import tempfile
import unittest
from pathlib import Path

from tovelin_driver import Tovelin, wait_until

PINS = {"seed": 7, "holdBrain": True}
DAMAGED_NOTE = "保存的设置已损坏，更改无法保留"
FRESH_START = "重新开始（保留原有数据的副本）"
DATA = "data/com.tovelin.app"
DATABASE = "localstorage/tovelin_localhost_0.localstorage"


def as_folder(path):
    for suffix in ("", "-wal", "-shm"):
        Path(str(path) + suffix).unlink(missing_ok=True)
    path.mkdir()
    (path / "left-inside").write_text("kept")


def as_file(path):
    shutil.rmtree(path)
    path.write_text("not a folder")


def garbage_key(path):
    path.write_text("this is no key\n")


def started_on(socket_path):
    """The processes of the program (started by itself, not by the test) on this control socket."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if not (entry / "comm").read_text().startswith("tovelin_test_ho"):
                continue
            environ = (entry / "environ").read_bytes().split(b"\0")
            state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if f"TOVELIN_TEST_SOCKET={socket_path}".encode() in environ and state != "Z":
            found.append(int(entry.name))
    return found


class DamagedProfile(unittest.TestCase):
    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-"))
        self.addCleanup(shutil.rmtree, self.home, True)
        self.data = self.home / DATA

    def program(self):
        return Tovelin(home=self.home, pet=PINS)

    def stored(self):
        with self.program() as program:
            program.eval("main", "localStorage.setItem('tovelin_probe', 'before'); return true")
            self.assertIsNotNone(program.invoke("main", "get_token_key")["ok"]["key"])
            program.quit_from("main")

    def test_each_damage_is_said_in_the_settings_and_a_fresh_start_keeps_a_copy(self):
        for piece, damage in ((DATABASE, as_folder), ("localstorage", as_file), ("token-key", garbage_key)):
            with self.subTest(piece=piece):
                self.stored()
                damage(self.data / piece)
                with self.program() as program:
                    state = program.invoke("main", "get_storage_state")["ok"]
                    self.assertEqual(state["damaged"], [piece])
                    if piece != "token-key":
                        self.assertIn(f"{self.data}/{piece} is not as it must be", program.output())
                    program.invoke("main", "show_settings")
                    program.wait_for("main", "return [...document.querySelectorAll('.sp-storage-note')]"
                                             f".some((e) => e.textContent === {json.dumps(DAMAGED_NOTE)})")
                    before = (self.data / piece).is_dir()
                    program.eval("main", "[...document.querySelectorAll('button')]"
                                         f".find((b) => b.textContent === {json.dumps(FRESH_START)}).click();"
                                         " return true")
                    copies = lambda: [c for c in self.data.glob("damaged-*") if (c / piece).exists()]
                    if piece == "token-key":
                        # A damaged key is replaced at once.
                        program.wait_for("main", "return document.querySelector('.sp-storage-message')"
                                                 "?.textContent.startsWith('原有数据已保存在')", timeout=20)
                        self.assertIsNotNone(program.invoke("main", "get_token_key")["ok"]["key"])
                    else:
                        # Damaged page storage starts afresh at the next start: the program starts
                        # again by itself, and the test ends that copy to start its own.
                        self.assertEqual(program.wait_exit(20), 0, program.output())
                        again = wait_until(lambda: started_on(program.socket_path), 20)
                        self.assertTrue(again, "the program did not start again")
                        for pid in again:
                            os.kill(pid, signal.SIGTERM)
                        self.assertTrue(wait_until(lambda: not started_on(program.socket_path), 20))
                    self.assertEqual(len(copies()), 1)
                    self.assertEqual((copies()[0] / piece).is_dir(), before, "kept as it was")
                with self.program() as program:
                    self.assertEqual(program.invoke("main", "get_storage_state")["ok"]["damaged"], [])
                    program.eval("main", "localStorage.setItem('tovelin_probe', 'after'); return true")
                    program.quit_from("main")
                with self.program() as program:
                    self.assertEqual(program.eval("main", "return localStorage.getItem('tovelin_probe')"),
                                     "after", "what is stored lasts again")
                    program.quit_from("main")
                for copy in self.data.glob("damaged-*"):
                    shutil.rmtree(copy)


if __name__ == "__main__":
    unittest.main()
