"""The tray, the pet's start corner and the window commands in the running program."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from tovelin_driver import Tovelin, find_windows, geometry, run, wait_geometry, wait_mapped, wait_until, window_info

SCREEN = (1920, 1080)




def placement(pet, width, height, screen=SCREEN):
    """Where a panel of width x height goes beside the pet on a screen at scale 1."""
    left, top, right, bottom = 0, 25, screen[0], screen[1] - 65
    gap = 10
    cy = pet["y"] + pet["height"] / 2
    side_y = min(max(cy - height / 2, top), bottom - height)
    centred_x = min(max(pet["x"] + pet["width"] / 2 - width / 2, left), right - width)
    right_x = pet["x"] + pet["width"] + gap
    left_x = pet["x"] - gap - width
    top_y = pet["y"] - gap - height
    below_y = pet["y"] + pet["height"] + gap
    if right_x + width <= right:
        x, y = right_x, side_y
    elif left_x >= left:
        x, y = left_x, side_y
    elif top_y >= top:
        x, y = centred_x, top_y
    elif below_y + height <= bottom:
        x, y = centred_x, below_y
    else:
        x, y = min(max(right_x, left), right - width), side_y
    return int(x), int(y)


def hold_pet(app, x, y):
    """The pet page walks the pet at once: lock it and put it back where the tests expect it."""
    app.emit("toggle-lock", to="pet")
    app.wait_dataset("pet", ".pet-window", locked="true")
    app.wait_pet(lambda p: not p["running"])
    app.invoke("pet", "plugin:window|set_position", {"value": {"type": "Physical", "x": x, "y": y}})
    wait_geometry("Tovelin Pet", lambda g: (g["x"], g["y"]) == (x, y))


class StartAndCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Tovelin().start()
        cls.start_geometry = geometry("Tovelin Pet")
        cls.start = cls.app.pet_start()
        hold_pet(cls.app, 1718, 878)

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def test_pet_starts_in_the_bottom_right_corner(self):
        pet = self.start_geometry
        self.assertEqual((pet["width"], pet["height"]), (200, 200))
        # where the pet began to roam from: the setup step's corner, 2 px inside the screen
        self.assertEqual(self.start, {"x": 1718, "y": 878})

    def test_quick_panel_opens_beside_the_pet_and_closes(self):
        app = self.app
        app.watch("quick", "quick-panel-shown", "companion-placement")
        pet = geometry("Tovelin Pet")
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        wait_mapped("Tovelin Quick")
        self.assertEqual(geometry("Tovelin Pet"), pet, "the pet did not move meanwhile")
        # The page re-places the panel each time it sizes the window to its content.
        app.wait_event("quick", "companion-placement", count=2)
        quick = wait_geometry("Tovelin Quick", lambda g: g["mapped"]
                              and (g["x"], g["y"]) == placement(pet, g["width"], g["height"]))
        self.assertEqual((quick["x"], quick["y"]), placement(pet, quick["width"], quick["height"]))
        app.wait_event("quick", "quick-panel-shown")
        placements = app.seen("quick", "companion-placement")
        self.assertEqual(placements, [{"gap": 10, "side": "left", "vertical": "above"}] * len(placements))

        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        self.assertFalse(wait_geometry("Tovelin Quick", lambda g: not g["mapped"])["mapped"],
                         "a second toggle hides it")
        self.assertEqual(len(app.seen("quick", "quick-panel-shown")), 1)

    def test_show_settings_maps_main_and_its_page_opens_the_settings(self):
        app = self.app
        app.watch("main", "open-settings")
        self.assertEqual(app.invoke("pet", "show_settings"), {"ok": None})
        self.assertTrue(wait_geometry("Tovelin", lambda g: g["mapped"])["mapped"], "main is mapped")
        self.assertEqual(app.wait_event("main", "open-settings"), [None])
        self.assertEqual(app.invoke("pet", "is_maximized"), {"ok": False})
        self.assertEqual(app.invoke("pet", "window_close"), {"ok": None})
        self.assertFalse(wait_geometry("Tovelin", lambda g: not g["mapped"])["mapped"])

    def test_without_a_tray_the_program_runs(self):
        # This desktop has no tray: the icon stays unembedded and everything else answers.
        self.assertEqual(self.app.invoke("pet", "get_platform"), {"ok": "linux"})
        icons = find_windows("Tovelin", tray_icons=True)
        self.assertEqual(len(icons), 1, icons)


class ScaleTwo(unittest.TestCase):
    """GDK_SCALE=2: the program places in physical pixels, which are the X server's."""

    def test_pet_quick_panel_and_menu_at_scale_2(self):
        app = Tovelin(env={"GDK_SCALE": "2"}).start()
        try:
            # Screen 1920 x 1080 at scale 2: the pet is 400 x 400, 4 px inside the corner.
            pet = geometry("Tovelin Pet")
            self.assertEqual((pet["width"], pet["height"]), (400, 400))
            hold_pet(app, 1516, 676)
            self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
            # Gap 20, free area 50 .. 950: left of the pet, centred on it unless the bottom edge
            # pushes it up. The page sizes the window to its content, shorter than at creation.
            def beside_pet(g):
                y = min(max(876 - g["height"] // 2, 50), 950 - g["height"])
                return {"x": 896, "y": y, "width": 600, "height": g["height"], "mapped": True}
            quick = wait_geometry("Tovelin Quick", lambda g: g["height"] < 760 and g == beside_pet(g))
            self.assertLess(quick["height"], 760)
            self.assertEqual(quick, beside_pet(quick))
            self.assertEqual(app.invoke("pet", "show_fab_context_menu"), {"ok": None})
            expected = {"x": 1060, "y": 384, "width": 440, "height": 680, "mapped": True}
            self.assertEqual(wait_geometry("Tovelin Menu", lambda g: g == expected), expected)
        finally:
            app.cleanup()


class TrayIcon(unittest.TestCase):
    """A desktop of its own with icewm, whose task bar holds an XEmbed tray."""

    def setUp(self):
        if not shutil.which("icewm"):
            self.skipTest("icewm is not installed")
        self.saved_display = os.environ.get("DISPLAY")
        number = 300 + os.getpid() % 300
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        display = f":{number}"
        self.xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten",
                                      "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.environ["DISPLAY"] = display
        self.assertTrue(wait_until(lambda: subprocess.run(
            ["xdpyinfo"], capture_output=True).returncode == 0), "Xvfb started")
        self.home = tempfile.mkdtemp(prefix="tovelin-icewm-")
        self.wm = subprocess.Popen(["icewm"], env=dict(os.environ, HOME=self.home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_until(self.tray_ready), "icewm's task bar is up")

    def tearDown(self):
        for process in (getattr(self, "wm", None), getattr(self, "xvfb", None)):
            if process:
                process.terminate()
                process.wait(5)
        if self.saved_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved_display
        shutil.rmtree(self.home, ignore_errors=True)

    def tray_ready(self):
        return "TaskBar" in run("xwininfo", "-root", "-tree")

    def embedded_icon(self):
        """The id and geometry of our icon when a tray embedder holds it."""
        tree = run("xwininfo", "-root", "-tree").splitlines()
        for index, line in enumerate(tree):
            match = re.match(r'\s*(0x[0-9a-f]+) "Tovelin": \("tovelin" "tovelin"\)', line)
            if not match:
                continue
            parents = [l for l in tree[max(0, index - 3):index] if "Embedder" in l]
            if parents:
                info = window_info(int(match.group(1), 16))
                if info["mapped"] and info["width"] > 0:
                    return match.group(1), info
        return None

    def menu_shown(self):
        """A popup menu of ours is on screen (and holds the keyboard)."""
        for window in run("xdotool", "search", "--onlyvisible", "--class", "tovelin").split():
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE"):
                return True
        return False

    def test_icon_appears_and_quit_in_its_menu_ends_with_status_0(self):
        app = Tovelin().start()
        try:
            found = wait_until(self.embedded_icon, timeout=15)
            self.assertTrue(found, "the icon sits in icewm's tray")
            _, info = found
            shot = Path(self.home) / "tray.png"
            subprocess.run(["import", "-window", "root", "-crop",
                            f"{info['width']}x{info['height']}+{info['x']}+{info['y']}", str(shot)],
                           check=True)
            colours = int(run("identify", "-format", "%k", str(shot)) or 0)
            self.assertGreater(colours, 8, "the icon is drawn, not an empty square")

            # Up from nothing selects the menu's last item, "Quit".
            self.choose_from_tray_menu(info, "Up")
            self.assertEqual(app.wait_exit(10), 0)
        finally:
            app.cleanup()

    def choose_from_tray_menu(self, icon, key):
        """Opens the tray menu with a click on the icon and chooses with one key."""
        x, y = icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2
        run("xdotool", "mousemove", str(x), str(y), "click", "1")
        self.assertTrue(wait_until(self.menu_shown), "the tray menu opened")
        run("xdotool", "key", key)
        run("xdotool", "key", "Return")

    def test_show_panel_brings_back_a_pet_hidden_from_its_menu(self):
        app = Tovelin().start()
        try:
            found = wait_until(self.embedded_icon, timeout=15)
            self.assertTrue(found, "the icon sits in icewm's tray")
            pet = wait_mapped("Tovelin Pet")
            self.assertEqual(app.invoke("pet", "show_fab_context_menu"), {"ok": None})
            wait_mapped("Tovelin Menu")
            app.wait_for("fab-menu", "return !!document.querySelector('[data-id=hide]')")
            app.wait_animations("fab-menu")
            box = app.eval("fab-menu", "const r = document.querySelector('[data-id=hide]')"
                           ".getBoundingClientRect(); return { x: r.left + r.width / 2,"
                           " y: r.top + r.height / 2 }")
            menu = geometry("Tovelin Menu")
            run("xdotool", "mousemove", "--sync", str(menu["x"] + round(box["x"])),
                str(menu["y"] + round(box["y"])), "click", "1")
            wait_mapped("Tovelin Pet", mapped=False)
            wait_mapped("Tovelin Menu", mapped=False)

            # Down from nothing selects the first item, "Show Panel".
            self.choose_from_tray_menu(found[1], "Down")
            wait_mapped("Tovelin")
            back = wait_mapped("Tovelin Pet")
            self.assertEqual((back["width"], back["height"]), (pet["width"], pet["height"]))
            # The pet page goes on where it was: it still answers and still has its root.
            self.assertEqual(app.eval("pet", "return document.querySelector('.pet-window') !== null"),
                             True)
        finally:
            app.cleanup()


class StartupFailure(unittest.TestCase):
    def test_a_tray_library_that_cannot_load_stops_the_start_with_101(self):
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "libayatana-appindicator3.so.1").write_bytes(b"not a library")
            app = Tovelin(env={"LD_LIBRARY_PATH": folder})
            try:
                with self.assertRaises(RuntimeError) as failure:
                    app.start(timeout=30)
                self.assertEqual(app.process.returncode, 101)
                self.assertIn("failed to create tray icon: ", str(failure.exception))
            finally:
                app.cleanup()


if __name__ == "__main__":
    unittest.main()
