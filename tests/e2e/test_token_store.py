"""The Notion token at rest: sealed with a key from the desktop's secret store (a real GNOME
Keyring in a private D-Bus session), so a copy of the data folder does not yield it; the data
folder is the user's alone."""

import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from notion_double import NotionDouble
from tovelin_driver import Tovelin, wait_until

HERE = Path(__file__).resolve().parent
WITH_KEYRING = HERE.parent / "secrets" / "with-keyring"
TOKEN = "secret_e2e_token_at_rest_4711"
NO_BUS = "unix:path=/nonexistent/bus"

# Decrypts the stored token the way the pages do, with whatever key the program answers now.
DECRYPT = """
const record = JSON.parse(localStorage.getItem('tovelin_settings') || '{}');
const sealed = record.notionToken || '';
const answer = await window.__TOVELIN__.invoke('get_token_key');
const raw = Uint8Array.from(atob(answer.key), (c) => c.charCodeAt(0));
const key = await crypto.subtle.importKey('raw', raw, {name: 'AES-GCM'}, false, ['decrypt']);
const bytes = Uint8Array.from(atob(sealed.slice('tovelin-protected:v2:'.length)), (c) => c.charCodeAt(0));
try {
  const clear = await crypto.subtle.decrypt({name: 'AES-GCM', iv: bytes.slice(0, 12),
      additionalData: new TextEncoder().encode('tovelin_settings.notionToken')}, key, bytes.slice(12));
  return {store: answer.store, token: new TextDecoder().decode(clear)};
} catch (e) { return {store: answer.store, token: null}; }
"""


class KeyringSession:
    """dbus-run-session with an unlocked GNOME Keyring of its own; `address` is its bus."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tovelin-bus-"))
        address_file = self.dir / "address"
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             f'echo "$DBUS_SESSION_BUS_ADDRESS" > "{address_file}.tmp" && '
             f'mv "{address_file}.tmp" "{address_file}" && exec "{WITH_KEYRING}" sleep 600'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until(address_file.exists, 10)
        self.address = address_file.read_text().strip()
        # The keyring owns its name once with-keyring has started it.
        wait_until(lambda: b"boolean true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.address}, capture_output=True).stdout, 10)

    def close(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def files_under(folder):
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            yield Path(root) / name


class TokenAtRest(unittest.TestCase):
    def setUp(self):
        self.keyring = KeyringSession()
        self.notion = NotionDouble(token=TOKEN).start()
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-"))
        self.copy = Path(tempfile.mkdtemp(prefix="tovelin-e2e-copy-"))

    def tearDown(self):
        self.notion.stop()
        self.keyring.close()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.copy, ignore_errors=True)

    def program(self, home, bus, **env):
        return Tovelin(home=home, env={"DBUS_SESSION_BUS_ADDRESS": bus,
                                        "TOVELIN_TEST_NOTION_BASE": self.notion.base, **env})

    def test_a_copy_of_the_data_folder_does_not_yield_the_token(self):
        data = self.home / "data" / "com.tovelin.app"
        data.mkdir(parents=True)
        (data / "left-by-an-older-version").write_text("x")
        os.chmod(data, 0o755)
        os.chmod(data / "left-by-an-older-version", 0o644)

        # The main window copies the native token into its settings, sealed.
        app = self.program(self.home, self.keyring.address, NOTION_TOKEN=TOKEN).start()
        stored = wait_until(lambda: json.loads(app.eval("pet", "return localStorage.getItem('tovelin_settings') || '{}'"))
                            .get("notionToken", ""), 30)
        self.assertTrue(stored.startswith("tovelin-protected:v2:"), stored)
        self.assertEqual(app.eval("pet", DECRYPT), {"store": "secret-service", "token": TOKEN})
        key = app.eval("pet", "return (await window.__TOVELIN__.invoke('get_token_key')).key")
        time.sleep(1.5)  # let the storage process write it out
        self.assertEqual(app.quit_from("pet"), 0)
        app.stop()

        # Everything under the data folder is the user's alone, older files included.
        for path in [data, *files_under(data)]:
            if path.is_symlink():
                continue
            mode = stat.S_IMODE(path.stat().st_mode)
            self.assertEqual(mode & 0o077, 0, f"{path}: {oct(mode)}")
        # Neither the token nor its key stands anywhere in the folder.
        raw_key = __import__("base64").b64decode(key)
        for path in files_under(data):
            if path.is_file() and not path.is_symlink():
                content = path.read_bytes()
                self.assertNotIn(TOKEN.encode(), content, path)
                self.assertNotIn(key.encode(), content, path)
                self.assertNotIn(raw_key, content, path)
        self.assertFalse((data / "token-key").exists())

        # The copy, on a machine without the user's keyring: the program there cannot open it.
        shutil.copytree(self.home / "data", self.copy / "data", symlinks=True)
        thief = self.program(self.copy, NO_BUS).start()
        self.assertEqual(thief.eval("pet", DECRYPT), {"store": "key-file", "token": None})
        thief.cleanup()

        # The owner's program, with the keyring, still reads it: the check above is a real one.
        owner = self.program(self.home, self.keyring.address).start()
        self.assertEqual(owner.eval("pet", DECRYPT), {"store": "secret-service", "token": TOKEN})
        owner.cleanup()


if __name__ == "__main__":
    unittest.main()
