"""The program as a whole: its windows at start, the page channel, and page storage."""

import json
import os
import re
import subprocess
import tempfile
import time
import unittest

from notion_double import NotionDouble
from tovelin_driver import (LABELS, Tovelin, find_windows, found_on_disk, wait_mapped, wait_until, window_info,
                            window_property)

PROGRAM = os.environ.get("TOVELIN_BINARY") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "src", "tovelin")

TITLES = {"main": "Tovelin", "pet": "Tovelin Pet", "fab-menu": "Tovelin Menu",
          "notepad": "Tovelin Notepad", "quick": "Tovelin Quick"}


def on_screen(info):
    """Whether a window shows any part of itself on the root window."""
    root = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
    width, height = (int(re.search(label + r":\s+(\d+)", root).group(1)) for label in ("Width", "Height"))
    return info["mapped"] and info["x"] < width and info["y"] < height and \
        info["x"] + info["width"] > 0 and info["y"] + info["height"] > 0


class Startup(unittest.TestCase):
    def test_only_the_pet_is_shown_above_others_and_off_the_taskbar(self):
        with Tovelin():
            pet = wait_mapped("Tovelin Pet")
            self.assertEqual((pet["width"], pet["height"]), (200, 200))
            # the window manager confirms the pet's hints once it manages the window
            state = wait_until(lambda: (lambda s: s if "_NET_WM_STATE_ABOVE" in s else None)(
                window_property(find_windows("Tovelin Pet")[0], "_NET_WM_STATE")))
            self.assertIn("_NET_WM_STATE_ABOVE", state or "")
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state or "")
            for label, title in TITLES.items():
                ids = find_windows(title)
                self.assertEqual(len(ids), 1, f"{title}: {ids}")
                if label != "pet":
                    # The main window may be mapped for a moment outside every monitor, so that
                    # its page paints before the first show; no hidden window is on the screen.
                    self.assertFalse(on_screen(window_info(ids[0])), title)

    def test_without_a_display_start_up_fails_with_status_101(self):
        with tempfile.TemporaryDirectory() as home:
            for extra in ({}, {"WAYLAND_DISPLAY": "wayland-404"}):
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                env.update(extra, XDG_DATA_HOME=home, XDG_CACHE_HOME=home, XDG_RUNTIME_DIR=home)
                done = subprocess.run([PROGRAM, "--minimized"], env=env, capture_output=True, text=True,
                                      timeout=30)
                self.assertEqual(done.returncode, 101, done.stderr)
                self.assertIn("cannot open display", done.stderr)

    def test_storage_survives_a_restart(self):
        first = Tovelin()
        try:
            first.start()
            first.eval("main", "localStorage.setItem('tovelin_probe', 'kept across runs')")
            self.assertEqual(first.eval("pet", "return localStorage.getItem('tovelin_probe')"),
                             "kept across runs", "all pages share one storage")
            # the storage process writes it out to the data folder on its own time
            self.assertTrue(wait_until(lambda: found_on_disk(first.home / "data", "kept across runs"), 20),
                            "page storage reached the disk")
            self.assertEqual(first.quit_from("pet"), 0)
            second = Tovelin(home=first.home)
            second.start()
            self.assertEqual(second.eval("quick", "return localStorage.getItem('tovelin_probe')"),
                             "kept across runs")
            second.stop()
        finally:
            first.cleanup()


class Channel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # No token of the program's own, and Notion on loopback: a token a test hands over
        # goes nowhere else.
        cls.notion = NotionDouble(token="secret_channel").start()
        cls.app = Tovelin(env={"NOTION_TOKEN": "", "TOVELIN_TEST_NOTION_BASE": cls.notion.base}).start()

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()
        cls.notion.stop()

    def test_every_page_reaches_the_commands(self):
        for label in LABELS:
            self.assertEqual(self.app.invoke(label, "get_platform"), {"ok": "linux"}, label)
        self.assertEqual(self.app.eval("pet", "return window.__TOVELIN__.label"), "pet")
        self.assertEqual(self.app.invoke("quick", "Get_platform"),
                         {"error": "Command Get_platform not found"})

    def test_bad_input_is_refused_and_the_program_keeps_answering(self):
        raw = "try { return { ok: await window.webkit.messageHandlers.tovelin.postMessage(%s) }; }" \
              " catch (e) { return { error: String(e) }; }"
        cases = [
            ("not a string", raw % "42"),
            ("not JSON", raw % "'{{{'"),
            ("no command", raw % "JSON.stringify({args: {}})"),
            ("deep nesting", raw % "'{\"cmd\":\"get_platform\",\"args\":' + '['.repeat(200000) + ']'.repeat(200000) + '}'"),
        ]
        for name, script in cases:
            answer = self.app.eval("pet", script)
            reply = json.loads(answer["ok"]) if "ok" in answer else answer
            self.assertIn("error", reply, name)
        # Mistyped and odd argument objects reach the dispatcher and are answered: what is not
        # an object, and keys the command does not read, leave it without a token (0 open tasks).
        for args in ([1, 2], "text", None, {"path": {"deep": [[[[]]]]}}, {"url": 5}):
            self.assertEqual(self.app.invoke("pet", "get_pending_count", args), {"ok": 0}, args)
        # A token far too long for a request header: the request fails, and that is the answer.
        reply = self.app.invoke("pet", "get_pending_count", {"token": "x" * 5_000_000})
        self.assertEqual(list(reply), ["error"], str(reply)[:200])
        self.assertIsInstance(reply["error"], str)
        self.assertNotEqual(reply["error"], "")
        self.assertEqual(self.app.invoke("pet", "get_platform"), {"ok": "linux"})
        self.assertIsNone(self.app.process.poll())

    def test_the_test_control_refuses_fields_of_the_wrong_type_and_keeps_answering(self):
        for request in ({"label": 5, "script": "return 1"}, {"label": "pet", "script": ["return 1"]},
                        {"label": "pet", "print": "/nonexistent/out.pdf", "paper": 4}):
            self.assertEqual(self.app.request(request), {"error": "bad request"}, request)
        self.assertEqual(self.app.eval("pet", "return 1"), 1)

    def test_calls_sent_together_settle_as_if_sent_alone(self):
        script = """
        const w = window.__TOVELIN__;
        const settled = (p) => p.then((ok) => ({ ok }), (error) => ({ error: String(error) }));
        const calls = w.together(() => [w.invoke('get_platform'), w.invoke('Get_platform'),
                                        w.invoke('plugin:window|outer_size', { label: 'pet' })]);
        return Promise.all(calls.map(settled));
        """
        alone = self.app.invoke("pet", "plugin:window|outer_size", {"label": "pet"})
        self.assertEqual(self.app.eval("pet", script),
                         [{"ok": "linux"}, {"error": "Command Get_platform not found"}, alone])

    def test_pages_cannot_leave_the_app(self):
        self.app.eval("notepad", "location.href = 'http://127.0.0.1:9/elsewhere'; return true")
        time.sleep(1)
        self.assertEqual(self.app.eval("notepad", "return location.href"),
                         "tovelin://localhost/notepad.html")

    def test_ctrl_plus_and_minus_never_zoom(self):
        before = self.app.eval("pet", "return [window.innerWidth, window.devicePixelRatio]")
        pet = find_windows("Tovelin Pet")[0]
        # real key presses reach the focused window only (sent ones are dropped)
        subprocess.run(["xdotool", "windowfocus", pet], check=False)
        self.app.wait_for("pet", "return document.hasFocus()")
        self.app.eval("pet", "window.__keys = []; addEventListener('keydown', e => { if (e.ctrlKey &&"
                      " '+=-'.includes(e.key)) window.__keys.push(e.key); }); return true")
        for key in ("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+plus"):
            subprocess.run(["xdotool", "key", key], check=False)
        self.app.wait_for("pet", "return window.__keys.join('') === '+=-+'")
        self.assertEqual(self.app.eval("pet", "return [window.innerWidth, window.devicePixelRatio]"), before)

    def test_events_reach_the_addressed_pages(self):
        setup = ("window.__seen = []; window.__TOVELIN__.listen('probe', p => window.__seen.push(p));"
                 " return true")
        for label in ("pet", "quick"):
            self.app.eval(label, setup)
        self.app.invoke("main", "plugin:event|emit_to", {"target": "quick", "event": "probe", "payload": {"n": 1}})
        self.app.invoke("main", "plugin:event|emit", {"event": "probe", "payload": 2})
        self.app.wait_for("pet", "return window.__seen.length === 1")
        self.app.wait_for("quick", "return window.__seen.length === 2")
        self.assertEqual(self.app.eval("quick", "return window.__seen"), [{"n": 1}, 2])
        self.assertEqual(self.app.eval("pet", "return window.__seen"), [2])


if __name__ == "__main__":
    unittest.main()
