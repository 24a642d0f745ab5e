"""A keyring that holds the token's key but is locked, in a private D-Bus session with GNOME
Keyring's own prompter on this display: its unlock prompt, cancelled, is shown once a run
unless the user asks again, and key lookups waiting on it never hold up the window and survey
commands."""

import os
import subprocess
import time
import unittest

from test_token_store import KeyringSession
from tovelin_driver import Tovelin, run, wait_until

PINS = {"seed": 7, "holdBrain": True}
LOCK = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"]
# Lookups that wait for the key while the prompt is open.
LOOKUPS = ("window.lookups = Promise.all(Array.from({length: 60}, () =>"
           " window.__TOVELIN__.invoke('get_token_key').then((a) => a.key, (e) => String(e)))); return true")


def prompts():
    """The prompter's windows on this display."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"],
                           capture_output=True, text=True).stdout.split()
    return found


def cancel(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "Escape"],
                   check=False)


class LockedKeyring(unittest.TestCase):
    def setUp(self):
        if not os.path.exists("/usr/libexec/gcr-prompter"):
            self.skipTest("GNOME Keyring's prompter (gcr) is not installed")
        self.keyring = KeyringSession()
        self.addCleanup(self.keyring.close)
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.keyring.address}
        # The key is made while the keyring is open, then the keyring is locked.
        with Tovelin(env={"DBUS_SESSION_BUS_ADDRESS": self.keyring.address}, pet=PINS) as program:
            self.assertIsNotNone(program.invoke("main", "get_token_key")["ok"]["key"])
        subprocess.run(LOCK, env=env, check=True, capture_output=True)

    def test_a_cancelled_unlock_prompt_comes_once_a_run_and_starves_no_window_command(self):
        with Tovelin(env={"DBUS_SESSION_BUS_ADDRESS": self.keyring.address}, pet=PINS) as program:
            program.eval("main", LOOKUPS)
            self.assertTrue(wait_until(prompts, 30), "no unlock prompt: " + program.output())
            # While the prompt is open, the window and survey commands answer.
            for command in ("get_desktop_surfaces", "get_screen_bounds", "toggle_quick_panel"):
                began = time.monotonic()
                self.assertIn("ok", program.invoke("pet", command))
                self.assertLess(time.monotonic() - began, 10, command)
            shown = set()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                for window in prompts():
                    shown.add(window)
                    cancel(window)
                time.sleep(0.2)
            keys = program.eval("main", "return await window.lookups", timeout=60)
            self.assertEqual(set(keys), {None}, "no key while the keyring stays locked")
            self.assertEqual(len(shown), 1, "unlock prompts shown for one run's lookups")
            # Asked again by the user, the prompt comes back.
            program.eval("main", "window.asked = window.__TOVELIN__.invoke('get_token_key', {unlock: true});"
                                 " return true")
            self.assertTrue(wait_until(prompts, 30))
            for window in prompts():
                cancel(window)
            self.assertIsNone(program.eval("main", "return (await window.asked).key", timeout=30))


if __name__ == "__main__":
    unittest.main()
