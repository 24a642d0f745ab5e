"""A home on a full or read-only file system: the program starts all the same, the pet is
drawn, and standard error says what could not be stored. Mounting the small file systems needs
root (CI runs as root); without it the tests are skipped."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from tovelin_driver import Tovelin, find_windows, geometry, run, wait_mapped, wait_until

SHADER_CACHE = "the graphics shader cache cannot be stored"
SETTINGS = "settings cannot be stored"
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

    def test_a_home_with_room_says_nothing_of_storage(self):
        folder = mount_tmpfs(self, "size=64m")
        with Tovelin(env=home_in(folder), pet=PINS) as program:
            self.assertTrue(pet_drawn(program), program.output())
            self.assertNotIn(SHADER_CACHE, program.output())
            self.assertNotIn(SETTINGS, program.output())


if __name__ == "__main__":
    unittest.main()
