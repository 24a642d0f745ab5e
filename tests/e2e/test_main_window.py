"""The main window in the real program: settings drawer, title-bar drag, search, geometry
across restarts, the settings that reach other pages, launch at login and program updates.
Driven with real pointer and key events (xdotool); geometry is read back from the X server.
Screenshots of the main window: tools/main_window_shots.py."""

import base64
import json
import platform
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from notion_double import NotionDouble
from tovelin_driver import (STILL, Tovelin, main_point, only_window, wait_geometry, wait_until, window_info, xdo,
                            window_property)

TITLE = "Tovelin"


def main_window():
    return only_window(TITLE, 5)


def wait_main(wanted, timeout=10):
    """The main window's X geometry once wanted(geometry) holds."""
    return wait_geometry(TITLE, wanted, timeout)


def show_main(app, command="expand_panel"):
    assert app.invoke("pet", command) == {"ok": None}
    return wait_main(lambda g: g["mapped"])


# The names of the endless animations the main page runs.
ENDLESS = ("return document.getAnimations().filter(a => a.effect.getComputedTiming().iterations === Infinity)"
           ".map(a => a.animationName)")


def point_of(app, selector):
    return main_point(app, main_window(), selector)


def click(app, selector):
    x, y = point_of(app, selector)
    xdo("mousemove", "--sync", x, y)
    xdo("click", "1")


class MainWindowShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Tovelin().start()

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def setUp(self):
        # every test starts with the search and the drawer closed (never both are open)
        self.app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")

    def open_drawer(self):
        show_main(self.app, "show_settings")
        self.app.wait_for("main", "return !!document.querySelector('[data-testid=settings-drawer] .sp-panel')")

    def test_show_settings_maps_the_window_with_the_drawer_open(self):
        self.app.invoke("main", "window_close")
        wait_main(lambda g: not g["mapped"])
        g = show_main(self.app, "show_settings")
        self.assertEqual((g["width"], g["height"]), (360, 540))
        self.app.wait_for("main", "return !!document.querySelector('[data-testid=settings-drawer]')")
        self.assertEqual(self.app.eval("main", "return document.querySelector('.mw-drawer-title').textContent"), "设置")
        # Escape from the keyboard closes it again.
        xdo("key", "Escape")
        self.app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer]')")

    def test_the_placeholders_hold_still_under_the_software_rasteriser(self):
        # Xvfb draws GL with llvmpipe: the program tells the page, which runs no endless
        # animation. The placeholders stand only while a load is under way; these are the
        # page area's own blocks under the page's own style sheet.
        show_main(self.app)
        self.assertEqual(self.app.eval("main", "return document.documentElement.dataset.drawing"), "software")
        self.app.eval("main", "const p = document.createElement('div'); p.className = 'mw-placeholders';"
                              " p.id = 'still-probe'; p.innerHTML = '<div class=\"mw-placeholder\"></div>'.repeat(4);"
                              " document.querySelector('.mw-page-area').append(p); return true")
        try:
            self.assertEqual(self.app.eval("main", ENDLESS), [])
        finally:
            self.app.eval("main", "document.getElementById('still-probe').remove(); return true")

    def test_dragging_the_title_bar_moves_the_window(self):
        start = show_main(self.app)
        x, y = point_of(self.app, ".mw-brand-name")
        xdo("mousemove", "--sync", x, y)
        xdo("mousedown", "1")
        # the window manager takes over once the page asked for the drag: from the first step
        # the window follows, every further step moves it as far as the pointer
        for step in range(1, 30):
            x, y = x - 4, y + 3
            xdo("mousemove", "--sync", x, y)
            follows = window_info(main_window())
            if (follows["x"], follows["y"]) != (start["x"], start["y"]):
                break
        else:
            self.fail("the window never followed the pointer")
        # where the pointer holds the window, once the window manager caught up
        held = wait_until(lambda: (lambda a, b: a if a == b else None)(
            window_info(main_window()), (time.sleep(0.1), window_info(main_window()))[1]), 5)
        grip = (x - held["x"], y - held["y"])
        for _ in range(10):
            x, y = x - 12, y + 8
            xdo("mousemove", "--sync", x, y)
            time.sleep(0.02)
        xdo("mouseup", "1")
        moved = wait_main(lambda g: (g["x"], g["y"]) == (x - grip[0], y - grip[1]))
        self.assertEqual((moved["x"], moved["y"]), (held["x"] - 120, held["y"] + 80))
        self.assertEqual((moved["width"], moved["height"]), (start["width"], start["height"]))
        # and the page saved the new place
        stored = self.app.wait_for("main", "return localStorage.getItem('tovelin_window_compact_v1')")
        self.assertEqual({k: json.loads(stored)[k] for k in ("width", "height")}, {"width": 360, "height": 540})

    def test_the_transparency_slider_reaches_the_quick_panel(self):
        self.open_drawer()
        before = self.app.eval("quick", "return document.querySelector('.quick-panel').style.getPropertyValue('--bg-alpha')")
        # a click near the slider's left end moves it to (almost) 0: the background turns opaque
        x0, y0 = point_of(self.app, ".sp-slider")
        left = self.app.eval("main", "return document.querySelector('.sp-slider').getBoundingClientRect().width")
        xdo("mousemove", "--sync", x0 - int(left / 2) + 2, y0)
        xdo("click", "1")
        value = int(self.app.wait_for("main", "const v = document.querySelector('.sp-slider').value; return v !== '100' && v"))
        self.assertLess(value, 10)
        expected = (255 - value) / 255
        alpha = self.app.wait_for("quick", (
            "const a = document.querySelector('.quick-panel').style.getPropertyValue('--bg-alpha');"
            " return a !== %s && a") % json.dumps(before))
        self.assertAlmostEqual(float(alpha), expected, places=6)
        stored = self.app.eval("main", "return JSON.parse(localStorage.getItem('tovelin_settings')).transparency")
        self.assertEqual(stored, value)

    def test_choosing_standard_switches_the_running_pet(self):
        self.app.wait_for("pet", "return document.querySelector('.pet-window')?.dataset.windowInteraction === 'false'")
        self.open_drawer()
        click(self.app, "[data-group=行为模式] [data-choice=standard]")
        self.app.wait_for("pet", "return document.querySelector('.pet-window').dataset.windowInteraction === 'true'")
        self.assertEqual(self.app.eval("main", "return localStorage.getItem('tovelin_window_interaction_mode')"), "standard")
        self.assertEqual(self.app.eval("main", "return document.querySelector('[data-group=行为模式] [data-choice=standard]')"
                                               ".getAttribute('aria-checked')"), "true")

    def test_the_launch_at_login_switch_writes_and_removes_the_entry(self):
        self.open_drawer()
        folder = self.app.home / "config" / "autostart"
        self.assertEqual(self.app.eval("main", "return document.querySelector('.sp-switch').getAttribute('aria-checked')"), "false")
        click(self.app, ".sp-switch")
        self.app.wait_for("main", "return document.querySelector('.sp-message')?.textContent === '已开启开机自启'")
        entries = list(folder.glob("*.desktop"))
        self.assertEqual(len(entries), 1, entries)
        text = entries[0].read_text()
        self.assertIn("--minimized", text)
        check = subprocess.run(["desktop-file-validate", str(entries[0])], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        click(self.app, ".sp-switch")
        self.app.wait_for("main", "return document.querySelector('.sp-message')?.textContent === '已关闭开机自启'")
        self.assertEqual(list(folder.glob("*.desktop")), [])
        # the message goes away by itself
        self.app.wait_for("main", "return !document.querySelector('.sp-message')", timeout=6)

class SearchOverNotion(unittest.TestCase):
    """Ctrl+K in the real window, over records served by the Notion double."""

    @classmethod
    def setUpClass(cls):
        cls.notion = NotionDouble(token="secret_e2e").start()
        project = cls.notion.add_project("Balcony garden")
        cls.notion.add_task("Water the ferns", priority="High", project=project["id"])
        cls.notion.add_task("Buy seed trays", status=True)
        cls.notion.add_report(date="2026-12-14", content="Repotted the fern")
        env = {"TOVELIN_TEST_NOTION_BASE": cls.notion.base, "NOTION_TOKEN": "secret_e2e"}
        cls.app = Tovelin(env=env).start()

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()
        cls.notion.stop()

    def test_under_the_software_rasteriser_the_dot_glows_still_and_the_overlays_only_dim(self):
        show_main(self.app)
        self.app.wait_for("main", "return document.querySelector('.mw-status')?.textContent === 'Connected'")
        self.assertEqual(self.app.eval("main", ENDLESS), [])
        glow = self.app.eval("main", "return getComputedStyle(document.querySelector('.mw-status-dot')).boxShadow")
        self.assertIn("rgba(48, 209, 88, 0.3)", glow)
        blurs = ("return [...document.querySelectorAll(%s)]"
                 ".map(e => getComputedStyle(e).webkitBackdropFilter || getComputedStyle(e).backdropFilter)")
        self.assertEqual(self.app.eval("main", blurs % json.dumps(".mw-nav")), ["none"])
        xdo("key", "ctrl+k")
        self.app.wait_for("main", "return !!document.querySelector('.mw-search')")
        self.assertEqual(self.app.eval("main", blurs % json.dumps(".mw-search-backdrop, .mw-search")), ["none", "none"])
        xdo("key", "Escape")
        self.app.invoke("main", "show_settings")
        self.app.wait_for("main", "return !!document.querySelector('.mw-drawer')")
        self.assertEqual(self.app.eval("main", blurs % json.dumps(".mw-drawer-layer, .mw-drawer")), ["none", "none"])
        # a field takes the focus at once: no eased border for the keys typed right after it to wait on
        durations = self.app.eval("main", "return [...document.querySelectorAll('.mw-drawer .input-field')]"
                                          ".map(e => getComputedStyle(e).transitionDuration)")
        self.assertTrue(durations)
        self.assertEqual(set(durations), {"0s"})
        # the drawer scrolls on the page's own thread there, and still follows the wheel
        x, y = point_of(self.app, ".mw-drawer .sp-card")
        self.app.eval("main", "document.querySelector('.mw-drawer').scrollTop = 0; return true")
        xdo("mousemove", "--sync", x, y)
        for _ in range(3):
            xdo("click", "5")
        self.app.wait_for("main", "return document.querySelector('.mw-drawer').scrollTop > 0")
        xdo("key", "Escape")
        self.app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer]')")

    def test_ctrl_k_finds_a_task_from_notion_and_enter_opens_its_page(self):
        show_main(self.app)
        self.app.wait_for("main", "return document.querySelector('.mw-status')?.textContent === 'Connected'")
        xdo("key", "ctrl+k")
        self.app.wait_for("main", "return document.activeElement?.classList.contains('mw-search-input')")
        xdo("type", "--delay", "40", "ferns")
        row = self.app.wait_for("main", "const r = document.querySelector('[role=option]'); return r && r.textContent")
        self.assertEqual(row, "Water the ferns未完成")
        xdo("key", "Return")
        self.app.wait_for("main", "return !document.querySelector('[data-testid=search-palette]')")
        self.assertEqual(self.app.eval("main", "return document.querySelector('.mw-page-area').dataset.page"), "goals")
        # Ctrl+Shift+K leaves it closed; Ctrl+K twice opens and closes it
        xdo("key", "ctrl+shift+k")
        xdo("key", "ctrl+k")
        self.app.wait_for("main", "return !!document.querySelector('[data-testid=search-palette]')")
        xdo("key", "ctrl+k")
        self.app.wait_for("main", "return !document.querySelector('[data-testid=search-palette]')")


class GeometryAcrossRestarts(unittest.TestCase):
    def run_twice(self, env):
        """Sizes and moves the window with the window manager, restarts, and compares."""
        home = tempfile.mkdtemp(prefix="tovelin-e2e-geometry-")
        first = Tovelin(home=home, env=env).start()
        try:
            show_main(first)
            scale = first.eval("main", "return window.devicePixelRatio")
            # a place where the whole window fits the 1920 x 1080 screen at either scale
            xdo("windowsize", main_window(), 330 * scale, 500 * scale)
            xdo("windowmove", main_window(), 210 * scale, 30 * scale)
            placed = wait_main(lambda g: (g["x"], g["y"], g["width"], g["height"]) == (
                210 * scale, 30 * scale, 330 * scale, 500 * scale))
            stored = first.wait_for("main", (
                "const t = localStorage.getItem('tovelin_window_compact_v1'); const g = JSON.parse(t || '{}');"
                " return g.width === 330 && g.height === 500 && g.x === 210 && g.y === 30 && t"))
        finally:
            first.stop()
        second = Tovelin(home=home, env=env)
        try:
            second.start()
            show_main(second)
            again = wait_main(lambda g: (g["width"], g["height"]) == (placed["width"], placed["height"]))
            self.assertEqual((again["x"], again["y"]), (placed["x"], placed["y"]))
            self.assertIsNone(second.eval("main", "return localStorage.getItem('tovelin_window')"))
        finally:
            second.cleanup()
            shutil.rmtree(home, ignore_errors=True)
        return json.loads(stored), scale

    def test_size_and_place_survive_a_restart(self):
        stored, _ = self.run_twice({})
        self.assertEqual((stored["width"], stored["height"]), (330, 500))

    def test_size_and_place_survive_a_restart_at_scale_2(self):
        stored, scale = self.run_twice({"GDK_SCALE": "2"})
        self.assertEqual(scale, 2)
        self.assertEqual((stored["width"], stored["height"]), (330, 500))


class RootWatch:
    """What the X server tells about the screen's top-level windows (xev on the root window):
    their maps, unmaps and configures, with the override-redirect flag, in order. Started before
    the program, it sees every window the program maps before a window manager frames it."""

    HEAD = re.compile(r"^(\w+) event, serial \d+, synthetic (YES|NO),")
    WINDOW = re.compile(r"^\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)")
    BOX = re.compile(r"\((-?\d+),(-?\d+)\), width (\d+), height (\d+)")

    def __init__(self):
        self.process = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(self.process.stdout), daemon=True)
        self.reader.start()
        # xev says nothing once it listens: change a root property until it reports one
        def listening():
            subprocess.run(["xprop", "-root", "-f", "_TOVELIN_TEST_MARK", "8s", "-set", "_TOVELIN_TEST_MARK",
                            "ready"], check=False)
            return any(line.startswith("PropertyNotify") for line in list(self.lines))
        if not wait_until(listening, timeout=10, interval=0.2):
            self.stop()
            raise AssertionError("xev never listened to the root window")

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        self.reader.join(5)

    def events(self, window_id):
        """[{kind, override, x, y, width, height}] of one window (a geometry on configures)."""
        found = []
        current = None
        for line in list(self.lines):
            head = self.HEAD.match(line)
            if head:
                current = {"kind": head.group(1)}
                continue
            if current is None:
                continue
            subject = self.WINDOW.match(line)
            if subject:
                if int(subject.group(1), 16) == int(window_id):
                    found.append(current)
                else:
                    current = None
                    continue
            box = self.BOX.search(line)
            if box and found and found[-1] is current:
                current.update(zip(("x", "y", "width", "height"), map(int, box.groups())))
            if "override YES" in line and found and found[-1] is current:
                current["override"] = True
        return found


def active_window():
    match = re.search(r"window id # (0x[0-9a-f]+)", subprocess.run(
        ["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout)
    return int(match.group(1), 16) if match else None


def root_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    return tuple(int(re.search(label + r":\s+(\d+)", info).group(1)) for label in ("Width", "Height"))


class FirstShowPaintedOutOfSight(unittest.TestCase):
    """After start-up the hidden main window is mapped once where nobody sees it, so that its
    page draws before the first show. That paint must leave no trace: nothing on any screen, no
    window manager's frame, focus or list entry, no stored geometry written."""

    def start_watched(self, home):
        watch = RootWatch()
        focus = subprocess.Popen(["stdbuf", "-oL", "xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # xprop first tells the value it found (a window of an earlier run may have had the
        # same id), then every change
        focus_seen = []
        threading.Thread(target=lambda: focus_seen.extend(focus.stdout), daemon=True).start()
        self.assertTrue(wait_until(lambda: focus_seen, 10), "xprop never reported the active window")
        app = Tovelin(home=home).start()
        window = int(main_window())
        # the paint is done once the window was mapped and unmapped again
        painted = wait_until(lambda: (lambda kinds: "MapNotify" in kinds and "UnmapNotify" in kinds[
            kinds.index("MapNotify"):])([e["kind"] for e in watch.events(window)]), timeout=60)
        watch.stop()
        focus.terminate()
        focus.wait(5)
        focused = "".join(focus_seen[1:])
        self.assertTrue(painted, f"the main window was never painted out of sight: {watch.events(window)}")
        width, height = root_size()
        events = watch.events(window)
        maps = [e for e in events if e["kind"] == "MapNotify"]
        self.assertTrue(maps and all(e.get("override") for e in maps), events)
        # wherever it stood while mapped, no pixel of it was on the screen
        mapped = False
        for event in events:
            mapped = {"MapNotify": True, "UnmapNotify": False}.get(event["kind"], mapped)
            if event["kind"] == "ConfigureNotify" and mapped:
                self.assertTrue(event["x"] + event["width"] <= 0 or event["y"] + event["height"] <= 0
                                or event["x"] >= width or event["y"] >= height, event)
        self.assertNotIn("ReparentNotify", [e["kind"] for e in events])
        self.assertFalse(window_info(window)["mapped"])
        self.assertNotEqual(active_window(), window)
        self.assertNotIn(hex(window), focused)
        listed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True).stdout
        self.assertNotIn(hex(window), listed)
        self.assertIn("not found", window_property(window, "_NET_WM_STATE"))
        self.assertFalse(app.eval("main", "return document.hasFocus()"))
        return app, window

    def first_show(self, app, window):
        g = show_main(app, "open_full_panel")
        wait_until(lambda: active_window() == window, 10)
        self.assertEqual(active_window(), window)
        app.wait_for("main", "return !document.hidden && document.hasFocus()")
        return g

    def test_the_paint_out_of_sight_leaves_place_focus_and_stored_geometry_alone(self):
        home = tempfile.mkdtemp(prefix="tovelin-e2e-unseen-")
        try:
            # a new data folder: nothing stored, the first show is centred
            first, window = self.start_watched(home)
            try:
                self.assertIsNone(first.eval("main", "return localStorage.getItem('tovelin_window_compact_v1')"))
                g = self.first_show(first, window)
                width, height = root_size()
                self.assertEqual((g["width"], g["height"]), (360, 540))
                self.assertLessEqual(abs(g["x"] - (width - 360) // 2), 1, g)
                self.assertLessEqual(abs(g["y"] - (height - 540) // 2), 1, g)
                xdo("windowsize", main_window(), 330, 500)
                xdo("windowmove", main_window(), 210, 30)
                wait_main(lambda g: (g["x"], g["y"], g["width"], g["height"]) == (210, 30, 330, 500))
                stored = first.wait_for("main", (
                    "const t = localStorage.getItem('tovelin_window_compact_v1'); const g = JSON.parse(t || '{}');"
                    " return g.width === 330 && g.height === 500 && g.x === 210 && g.y === 30 && t"))
            finally:
                first.stop()
            # the stored place and size: the paint out of sight writes none of its own
            second, window = self.start_watched(home)
            try:
                self.assertEqual(second.eval("main", "return localStorage.getItem('tovelin_window_compact_v1')"),
                                 stored)
                g = self.first_show(second, window)
                self.assertEqual((g["x"], g["y"], g["width"], g["height"]), (210, 30, 330, 500))
            finally:
                second.cleanup()
        finally:
            shutil.rmtree(home, ignore_errors=True)


class ReleaseFeed:
    """A release feed on 127.0.0.1: latest.json and one package signed with minisign."""

    def __init__(self, folder):
        self.folder = Path(folder)
        subprocess.run(["minisign", "-G", "-W", "-p", str(self.folder / "key.pub"), "-s",
                        str(self.folder / "key.sec")], check=True, capture_output=True)
        self.pubkey = base64.b64encode((self.folder / "key.pub").read_bytes()).decode()
        self.routes = {}
        feed = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = feed.routes.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.server.server_port}"

    def publish(self, version, package):
        path = self.folder / "package"
        path.write_bytes(package)
        subprocess.run(["minisign", "-S", "-s", str(self.folder / "key.sec"), "-m", str(path), "-x",
                        str(self.folder / "package.minisig"), "-t", "tovelin " + version],
                       check=True, capture_output=True)
        signature = base64.b64encode((self.folder / "package.minisig").read_bytes()).decode()
        self.routes["/package"] = package
        self.routes["/latest.json"] = json.dumps({
            "version": version, "notes": "", "pub_date": "2026-12-01T00:00:00Z",
            "platforms": {"linux-" + platform.machine(): {"url": self.base + "/package", "signature": signature}},
        }).encode()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ProgramUpdates(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="tovelin-e2e-update-"))
        self.feed = ReleaseFeed(self.folder)
        self.install = self.folder / "install"
        self.install.mkdir()
        self.target = self.install / "tovelin"
        self.target.write_text("old program")
        self.target.chmod(0o755)
        self.marker = self.folder / "relaunched"
        self.app = Tovelin(env={
            "TOVELIN_TEST_UPDATE_FEED": self.feed.base + "/latest.json",
            "TOVELIN_TEST_UPDATE_PUBKEY": self.feed.pubkey,
            "TOVELIN_TEST_EXECUTABLE": str(self.target),
        })

    def tearDown(self):
        self.app.cleanup()
        self.feed.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_check_finds_nothing_for_the_same_version_and_installs_a_newer_one(self):
        self.feed.publish("2.18.11", b"#!/bin/sh\nexit 0\n")
        self.app.start()
        show_main(self.app, "show_settings")
        self.app.wait_for("main", "return !!document.querySelector('.sp-check')")
        click(self.app, ".sp-check")
        # the check's own time-out is 30 s
        self.app.wait_for("main", "return document.querySelector('.sp-message')?.textContent === '已是最新版本'",
                          timeout=35)
        self.app.wait_for("main", "return document.querySelector('.sp-check').textContent === '检查'")

        package = ("#!/bin/sh\necho \"$0 $*\" > %s\n" % self.marker).encode() + b"#" * 200000 + b"\n"
        self.feed.publish("2.19.0", package)
        click(self.app, ".sp-check")
        # the program installs the package over its own file, starts it and ends itself
        self.assertEqual(self.app.wait_exit(60), 0)
        self.assertEqual(self.target.read_bytes(), package)
        self.assertTrue(wait_until(self.marker.exists, 10), "the installed program was never started")
        self.assertEqual(self.marker.read_text().split()[0], str(self.target))
        self.assertEqual(sorted(p.name for p in self.install.iterdir()), ["tovelin"])


if __name__ == "__main__":
    unittest.main()
