"""The Notion token at rest: sealed with a key from the desktop's secret store (a real GNOME
Keyring in a private D-Bus session), so a copy of the data folder does not yield it; the data
folder is the user's alone; the one key holds across runs with and without the keyring."""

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
from tovelin_driver import Tovelin, found_on_disk, wait_until

HERE = Path(__file__).resolve().parent
WITH_KEYRING = HERE.parent / "secrets" / "with-keyring"
TOKEN = "secret_e2e_token_at_rest_4711"
NO_BUS = "unix:path=/nonexistent/bus"
SEALED = "tovelin-protected:v2:"
SEALED_FOR_KEY = "tovelin-protected:x25519:"
STORED_TOKEN = "return (JSON.parse(localStorage.getItem('tovelin_settings') || '{}').notionToken) || ''"

# Types a token into the main window's settings and saves it once the field shows it, as the
# user does (typed again should the panel mount anew meanwhile).
GIVE_TOKEN = """
const token = %s;
const input = document.querySelector('input[aria-label="Notion Token"]');
if (!input) return false;
if (input.value === token) {
  [...document.querySelectorAll('button')].find((b) => b.textContent.includes('保存设置')).click();
  return true;
}
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, token);
input.dispatchEvent(new Event('input', {bubbles: true}));
return false;
"""

# Decrypts the stored token the way the pages do, with whatever key the program answers now.
DECRYPT = """
const record = JSON.parse(localStorage.getItem('tovelin_settings') || '{}');
const sealed = record.notionToken || '';
const answer = await window.__TOVELIN__.invoke('get_token_key');
if (!answer.key) return {store: answer.store, token: null};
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
        stored_on_disk(app, stored)
        self.assertEqual(app.quit_from("pet"), 0)
        app.stop()

        # Everything under the data folder is the user's alone, older files included. WebKit's
        # storage process may outlive the program for a moment and remove its write-ahead log
        # meanwhile; a file gone by the time it is read holds nothing.
        for path in [data, *files_under(data)]:
            if path.is_symlink():
                continue
            try:
                mode = stat.S_IMODE(path.stat().st_mode)
            except FileNotFoundError:
                continue
            self.assertEqual(mode & 0o077, 0, f"{path}: {oct(mode)}")
        # Neither the token nor its key stands anywhere in the folder.
        raw_key = __import__("base64").b64decode(key)
        for path in files_under(data):
            if path.is_file() and not path.is_symlink():
                try:
                    content = path.read_bytes()
                except FileNotFoundError:
                    continue
                self.assertNotIn(TOKEN.encode(), content, path)
                self.assertNotIn(key.encode(), content, path)
                self.assertNotIn(raw_key, content, path)
        self.assertFalse((data / "token-key").exists())

        # The copy, on a machine without the user's keyring: the program there cannot open it.
        # (The storage process may still be removing its write-ahead log as the copy is made.)
        shutil.copytree(self.home / "data", self.copy / "data", symlinks=True, copy_function=copy_if_there)
        # The copied marker tells it the key lives in a keyring it cannot reach: it gets no key
        # and makes none.
        thief = self.program(self.copy, NO_BUS).start()
        self.assertEqual(thief.eval("pet", DECRYPT), {"store": "secret-service", "token": None})
        self.assertFalse((self.copy / "data" / "com.tovelin.app" / "token-key").exists())
        thief.cleanup()

        # The owner's program, with the keyring, still reads it: the check above is a real one.
        owner = self.program(self.home, self.keyring.address).start()
        self.assertEqual(owner.eval("pet", DECRYPT), {"store": "secret-service", "token": TOKEN})
        owner.cleanup()


def copy_if_there(source, target):
    try:
        shutil.copy2(source, target)
    except FileNotFoundError:
        pass  # a file gone by the time it is read holds nothing


def stored_on_disk(app, prefix):
    """Waits until the record holding `prefix` is in the page storage on disk, then a moment
    for the storage process to finish writing it."""
    if not wait_until(lambda: found_on_disk(app.home / "data", prefix), 30):
        raise AssertionError(f"{prefix} never reached the disk")
    time.sleep(1.5)


class KeyAcrossRuns(unittest.TestCase):
    """Runs 1 and 3 with the keyring, run 2 without it: one key throughout."""

    def setUp(self):
        self.keyring = KeyringSession()
        self.notion = NotionDouble(token="secret_given_in_run_two").start()
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-runs-"))
        self.data = self.home / "data" / "com.tovelin.app"

    def tearDown(self):
        self.notion.stop()
        self.keyring.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def run_program(self, bus, **env):
        return Tovelin(home=self.home, env={"DBUS_SESSION_BUS_ADDRESS": bus,
                                             "TOVELIN_TEST_NOTION_BASE": self.notion.base, **env}).start()

    def test_a_token_given_without_the_keyring_opens_with_it_later(self):
        first = self.run_program(self.keyring.address, NOTION_TOKEN="secret_from_run_one")
        wait_until(lambda: first.eval("main", STORED_TOKEN).startswith(SEALED), 30)
        self.assertEqual(first.eval("pet", DECRYPT)["store"], "secret-service")
        stored_on_disk(first, SEALED)
        self.assertEqual(first.quit_from("pet"), 0)
        first.stop()

        # Without the keyring: no key of its own; the token the user gives is sealed for the
        # keyring's key.
        second = self.run_program(NO_BUS)
        self.assertEqual(second.invoke("pet", "get_token_key")["ok"],
                         {"key": None, "store": "secret-service", "folded": [], "sealable": True})
        second.invoke("main", "show_settings")
        self.assertTrue(second.wait_for("main", GIVE_TOKEN % json.dumps("secret_given_in_run_two"), 20, 0.3))
        sealed = wait_until(lambda: (lambda t: t if t.startswith(SEALED_FOR_KEY) else None)(
            second.eval("main", STORED_TOKEN)), 30)
        self.assertTrue(sealed, second.eval("main", STORED_TOKEN))
        self.assertNotIn("secret_given_in_run_two", sealed)
        stored_on_disk(second, SEALED_FOR_KEY)
        self.assertFalse((self.data / "token-key").exists(), "no second key")
        self.assertEqual(second.quit_from("pet"), 0)
        second.stop()

        # With the keyring again: the token given in run 2 loads, sealed again under the key.
        self.notion.reset()
        third = self.run_program(self.keyring.address)
        self.notion.wait_for_requests(1, "POST", "/v1/databases/{todos}/query", timeout=30)
        self.assertEqual({r.token for r in self.notion.requests}, {"secret_given_in_run_two"})
        self.assertEqual(self.notion.violations, [])
        wait_until(lambda: third.eval("main", STORED_TOKEN).startswith(SEALED), 30)
        self.assertEqual(third.eval("pet", DECRYPT), {"store": "secret-service", "token": "secret_given_in_run_two"})
        self.assertFalse((self.data / "token-key").exists(), "no key file is left")
        third.cleanup()


class QuitWhileKeyLookupsRun(unittest.TestCase):
    """A quit does not wait for the commands still running, and they do not bring it down."""

    def test_a_quit_with_key_lookups_in_flight_ends_with_status_0(self):
        keyring = KeyringSession()
        home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-quit-"))
        try:
            # Each lookup derives the key's public half (OpenSSL) on a worker; a few rounds,
            # since the ending overlaps them only now and then.
            for _ in range(3):
                program = Tovelin(home=home, env={"DBUS_SESSION_BUS_ADDRESS": keyring.address}).start(90)
                try:
                    program.eval("pet", "for (let i = 0; i < 200; i++)"
                                 " window.__TOVELIN__.invoke('get_token_key').catch(() => {}); return true")
                    self.assertEqual(program.quit_from("pet"), 0)
                finally:
                    program.stop()
        finally:
            keyring.close()
            shutil.rmtree(home, ignore_errors=True)


class TwoCopies(unittest.TestCase):
    """Two copies on one data folder: the first keeps the page storage, the one beside it works
    on a private copy of it, and the stored token survives both."""

    TOKEN = "secret_two_copies_e2e"
    BESIDE = "another copy of the program is using the stored settings in "

    def setUp(self):
        self.keyring = KeyringSession()
        self.notion = NotionDouble(token=self.TOKEN).start()
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-copies-"))

    def tearDown(self):
        self.notion.stop()
        self.keyring.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def copy(self, name, **env):
        return Tovelin(home=self.home, socket_name=f"{name}.sock",
                       env={"DBUS_SESSION_BUS_ADDRESS": self.keyring.address,
                            "TOVELIN_TEST_NOTION_BASE": self.notion.base, **env})

    def said_beside(self):
        # Both copies write one log.
        return (self.home / "program.log").read_text(errors="replace").count(self.BESIDE)

    def private_folders(self):
        return list((self.home / "runtime").glob("tovelin-page-storage-*"))

    def read_back(self):
        """What a later run reads: the stored token, and the notepad's filter."""
        later = self.copy("later").start(90)
        try:
            return (later.eval("pet", DECRYPT)["token"],
                    later.eval("pet", "return localStorage.getItem('tovelin_notepad_filter')"))
        finally:
            later.stop()

    def test_both_started_at_once_store_the_token_and_a_later_run_reads_it(self):
        copies = [self.copy(f"copy-{i}", NOTION_TOKEN=self.TOKEN) for i in range(2)]
        try:
            for program in copies:
                program.launch()
            for program in copies:
                program.connect(90)
            # Each copy's main window copies the native token into its settings, sealed.
            for program in copies:
                self.assertTrue(wait_until(lambda: program.eval("main", STORED_TOKEN).startswith(SEALED), 60))
            stored_on_disk(copies[0], SEALED)
            self.assertEqual(self.said_beside(), 1)
            for program in copies:
                self.assertEqual(program.quit_from("pet"), 0)
        finally:
            for program in copies:
                program.stop()
        self.assertEqual(self.private_folders(), [])
        self.assertEqual(self.read_back(), (self.TOKEN, None))

    def test_a_copy_started_beside_another_sees_what_it_stored(self):
        first = self.copy("first", NOTION_TOKEN=self.TOKEN).start(90)
        second = None
        try:
            wait_until(lambda: first.eval("main", STORED_TOKEN).startswith(SEALED), 60)
            stored_on_disk(first, SEALED)
            first.eval("main", "localStorage.setItem('tovelin_notepad_filter', 'work'); return true")
            stored_on_disk(first, "tovelin_notepad_filter")

            second = self.copy("second").start(90)
            self.assertEqual(self.said_beside(), 1)
            self.assertEqual(second.eval("pet", DECRYPT), {"store": "secret-service", "token": self.TOKEN})
            self.assertEqual(second.eval("main", "return localStorage.getItem('tovelin_notepad_filter')"), "work")
            # What the second copy changes stays with it.
            second.eval("main", "localStorage.setItem('tovelin_notepad_filter', 'home'); return true")
            self.assertEqual(len(self.private_folders()), 1)
            self.assertEqual(second.quit_from("pet"), 0)
            second.stop()
            self.assertEqual(self.private_folders(), [])
            self.assertEqual(first.quit_from("pet"), 0)
        finally:
            first.stop()
            if second:
                second.stop()
        self.assertEqual(self.read_back(), (self.TOKEN, "work"))


if __name__ == "__main__":
    unittest.main()
