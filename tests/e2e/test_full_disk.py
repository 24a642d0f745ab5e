"""A home on a full or read-only file system: the program starts all the same, the pet is
drawn, and standard error says what could not be stored. Mounting the small file systems needs
root (CI runs as root); without it the tests are skipped."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from tovelin_driver import Tovelin, find_windows, geometry, run, wait_mapped, wait_until

SHADER_CACHE = "the graphics shader cache cannot be stored"
SETTINGS = "settings cannot be stored"
SESSION_ONLY_NOTE = "设置无法保存到磁盘，本次的更改只保留到程序退出"
# The pet's randomness seeded and its brain kept idle.
PINS = {"seed": 7, "holdBrain": True}


def mount_tmpfs(test, options):
    """A tmpfs of `options` ("size=2m", "ro,size=1m") of the test's own, unmounted after it."""
    if os.geteuid() != 0:
        test.skipTest("mounting a tmpfs needs root")
    folder = tempfile.mkdtemp(prefix="tovelin-small-home-")
    test.addCleanup(os.rmdir, folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder], check=True)
    test.addCleanup(subprocess.run, ["umount", "-l", folder], check=False)
    return Path(folder)


def fill(folder):
    """Writes zeros until the file system is full."""
    block = bytes(4096)
    with open(folder / "filler", "wb", buffering=0) as file:
        try:
            while True:
                file.write(block)
        except OSError:
            pass


def home_in(folder):
    """The program's home, and the XDG folders below it, on `folder`."""
    env = {"HOME": str(folder), "XDG_CACHE_HOME": str(folder / ".cache"),
           "XDG_DATA_HOME": str(folder / ".local/share"), "XDG_CONFIG_HOME": str(folder / ".config")}
    for name in ("XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        Path(env[name]).mkdir(parents=True, exist_ok=True)
    return env


def click(title):
    """A click in the middle of the window titled `title`."""
    info = geometry(title)
    subprocess.run(["xdotool", "mousemove", str(info["x"] + info["width"] // 2),
                    str(info["y"] + info["height"] // 2), "click", "1"], check=True)


def pet_drawn(program, timeout=30):
    """The pet's window is mapped and its character drawn: its page has left "Loading..." and
    its window holds many colours, not one empty square."""
    wait_until(lambda: find_windows("Tovelin Pet"), timeout)
    wait_mapped("Tovelin Pet", timeout=timeout)
    program.wait_for("pet", "return !!document.querySelector('canvas') &&"
                     " !document.body.textContent.includes('Loading')", timeout)
    shot = program.home / "pet.png"

    def colours():
        info = geometry("Tovelin Pet")
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{info['width']}x{info['height']}+{info['x']}+{info['y']}", str(shot)],
                       check=True)
        return int(run("identify", "-format", "%k", str(shot)) or 0)

    return wait_until(lambda: colours() > 32, timeout)


class SmallHome(unittest.TestCase):
    def test_a_full_home_starts_without_the_shader_cache_and_says_so(self):
        folder = mount_tmpfs(self, "size=2m")
        env = home_in(folder)
        fill(folder)
        # The control socket and the log stay in the test's own folder, off the full disk.
        with Tovelin(env=env, pet=PINS) as program:
            self.assertTrue(pet_drawn(program), program.output())
            self.assertEqual(program.invoke("pet", "get_platform"), {"ok": "linux"})
            output = program.output()
            cache = folder / ".cache" / "mesa_shader_cache"
            self.assertIn(f"Tovelin: {SHADER_CACHE} (cannot store in {cache}: No space left on "
                          "device); running without it.\n", output)
            self.assertIn(f"Tovelin: {SETTINGS} (", output)
            self.assertNotIn("web process", output)
            self.assertIsNone(program.process.poll())

    def test_a_read_only_data_folder_keeps_settings_for_the_session_and_says_so(self):
        folder = mount_tmpfs(self, "size=1m")
        env = home_in(folder)
        subprocess.run(["mount", "-o", "remount,ro", str(folder)], check=True)
        with Tovelin(env=env, pet=PINS) as program:
            self.assertTrue(pet_drawn(program), program.output())
            output = program.output()
            data = folder / ".local/share" / "com.tovelin.app"
            self.assertIn(f"Tovelin: {SETTINGS} (cannot create {data}: Read-only file system); "
                          "changes are kept until the program quits.\n", output)
            self.assertIn(f"Tovelin: {SHADER_CACHE} (cannot create ", output)
            # The pages' storage still answers within the session.
            program.eval("main", "localStorage.setItem('tovelin_probe', 'kept'); return true")
            self.assertEqual(program.eval("pet", "return localStorage.getItem('tovelin_probe')"),
                             "kept")
            self.assertIsNone(program.process.poll())

    def test_a_disk_that_fills_while_the_program_runs_does_not_end_it(self):
        folder = mount_tmpfs(self, "size=16m")
        with Tovelin(env=home_in(folder), pet=PINS) as program:
            self.assertTrue(pet_drawn(program), program.output())
            fill(folder)
            # New drawing (a click on the pet, the companion windows shown) compiles new shaders,
            # and the shader cache wants to store them.
            # Two frames drawn, or half a second in a window that went out of sight.
            frames = ("await new Promise((r) => { requestAnimationFrame(() => requestAnimationFrame(r));"
                      " setTimeout(r, 500); }); return true")
            for _ in range(3):
                click("Tovelin Pet")
                for command, label in (("toggle_quick_panel", "quick"), ("toggle_notepad", "notepad")):
                    self.assertIn("ok", program.invoke("pet", command), program.output())
                    program.eval(label, frames)
            self.assertTrue(pet_drawn(program), program.output())
            self.assertEqual(program.invoke("pet", "get_platform"), {"ok": "linux"})
            self.assertNotIn("web process", program.output())
            self.assertIsNone(program.process.poll())

    def test_a_full_disk_at_start_reads_what_was_stored_and_the_settings_say_so(self):
        folder = mount_tmpfs(self, "size=16m")
        env = home_in(folder)
        stored = json.dumps({"aiEndpoint": "http://127.0.0.1:9/v1/chat/completions"})
        home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-"))
        with Tovelin(home=home, env=env, pet=PINS) as program:
            program.eval("main", f"localStorage.setItem('tovelin_settings', {json.dumps(stored)});"
                                 " return true")
            program.quit_from("main")
        fill(folder)
        with Tovelin(home=home, env=env, pet=PINS) as program:
            self.assertEqual(program.eval("main", "return localStorage.getItem('tovelin_settings')"),
                             stored, program.output())
            self.assertIn(f"Tovelin: {SETTINGS} (", program.output())
            state = program.invoke("main", "get_storage_state")["ok"]
            self.assertTrue(state["sessionOnly"])
            self.assertIn(SETTINGS, state["notice"])
            program.invoke("main", "show_settings")
            self.assertTrue(program.wait_for("main", "return [...document.querySelectorAll("
                                             "'.sp-storage-note')].some((e) => e.textContent === "
                                             f"{json.dumps(SESSION_ONLY_NOTE)})"))
            self.assertIsNone(program.process.poll())
        # Nothing on disk was lost.
        shutil.rmtree(home, ignore_errors=True)

    def test_a_home_with_room_says_nothing_of_storage(self):
        folder = mount_tmpfs(self, "size=64m")
        with Tovelin(env=home_in(folder), pet=PINS) as program:
            self.assertTrue(pet_drawn(program), program.output())
            self.assertNotIn(SHADER_CACHE, program.output())
            self.assertNotIn(SETTINGS, program.output())


if __name__ == "__main__":
    unittest.main()
