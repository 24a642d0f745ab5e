"""The pet page in the real program: it walks by itself, follows a drag, jumps when thrown,
opens the quick panel and the context menu beside it, and stands on and rides a window.
Driven with real pointer events (xdotool); positions are read back from the X server.
Set TOVELIN_E2E_SHOTS=/some/dir to keep screenshots of the moments checked."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from tovelin_driver import Tovelin, find_windows, run, wait_until, window_info

SHOTS = os.environ.get("TOVELIN_E2E_SHOTS")
PET = 200


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], check=False)


def screen_size():
    out = run("xdotool", "getdisplaygeometry").split()
    return int(out[0]), int(out[1])


class TkWindow:
    """A plain external window (its own process) that the test opens, moves and closes."""

    SCRIPT = ("import sys, tkinter as tk\n"
              "r = tk.Tk(className='PetFloor'); r.title(sys.argv[1]); r.geometry(sys.argv[2])\n"
              "tk.Frame(r, bg='#3a6ea5').pack(fill='both', expand=True)\n"
              "r.mainloop()\n")

    def __init__(self, title, width, height, x, y):
        self.title = title
        self.process = subprocess.Popen([sys.executable, "-c", self.SCRIPT, title, f"{width}x{height}+{x}+{y}"])
        ids = wait_until(lambda: find_windows(title), 10)
        if not ids:
            raise RuntimeError("test window never appeared")
        self.id = ids[0]
        wait_until(lambda: window_info(self.id)["mapped"], 5)
        # the window manager places the frame where told; learn the frame's offset to the client
        xdo("windowmove", self.id, x, y)
        time.sleep(0.2)
        info = window_info(self.id)
        self.offset = (info["x"] - x, info["y"] - y)
        self.move_to(x, y)
        time.sleep(0.2)

    def move_to(self, x, y):
        """Puts the client area's top-left corner at (x, y)."""
        xdo("windowmove", self.id, x - self.offset[0], y - self.offset[1])

    def info(self):
        return window_info(self.id)

    def close(self):
        self.process.terminate()
        self.process.wait(5)


class PetPage(unittest.TestCase):
    mode = None  # the stored window-interaction mode the page starts with

    def setUp(self):
        self.app = Tovelin().start()
        self.addCleanup(self.app.cleanup)
        if self.mode is not None:
            self.app.eval("pet", "localStorage.setItem('tovelin_window_interaction_mode', %r);"
                          " setTimeout(() => location.reload(), 0); return true" % self.mode)
            time.sleep(0.5)
            self.app.wait_ready("pet")
        # the character has loaded (its "Loading..." text is gone) and the page keeps up with input
        self.app.wait_for("pet", "const s = document.querySelector('.pet-stage');"
                          " return !!s && s.innerText.trim() === ''", timeout=30)
        self.pet = find_windows("Tovelin Pet")[0]
        self.width, self.height = screen_size()

    def pos(self):
        info = window_info(self.pet)
        return info["x"], info["y"]

    def settled(self, timeout=15):
        """Waits until the pet is on its floor (not dragged, jumping or falling); answers its position."""
        airborne = "return ['jump', 'falling', 'dragged', 'bumped'].includes(" \
                   "document.querySelector('.pet-window').dataset.state)"
        wait_until(lambda: not self.app.eval("pet", airborne), timeout)

        # The shown state can be the mind's (a yawn, a notification) while the body still
        # falls, so also wait until the height stops changing.
        def still():
            before = self.pos()
            time.sleep(0.3)
            return before[1] == self.pos()[1]
        wait_until(still, timeout)
        return self.pos()

    def lock_in_place(self):
        """Stops the pet's own motion so pointer tests aim at a still target."""
        self.app.eval("pet", "window.__TOVELIN__.invoke('plugin:event|emit', "
                      "{event: 'toggle-lock', payload: null}); return true")
        wait_until(lambda: self.app.eval("pet", "return document.querySelector('.pet-window')"
                                                ".dataset.locked === 'true'"), 5)

    def centre(self):
        x, y = self.pos()
        return x + PET // 2, y + PET - 70

    def mapped(self, title):
        ids = find_windows(title)
        return bool(ids) and window_info(ids[0])["mapped"]


class Walking(PetPage):
    def test_the_pet_moves_along_the_bottom_by_itself(self):
        start = self.settled()
        self.assertGreater(start[1] + PET, self.height - 60, "the pet rests at the bottom")
        seen = [start]

        def walked():
            seen.append(self.pos())
            return abs(seen[-1][0] - start[0]) >= 20

        self.assertTrue(wait_until(walked, 60, 0.25), f"the pet never walked: {seen[-5:]}")
        shot("walking")
        ys = {y for _, y in seen}
        self.assertTrue(all(y + PET > self.height - 60 for y in ys), f"left the bottom: {sorted(ys)}")


class Pointer(PetPage):
    def press(self):
        """Presses the primary button on the pet until the page reports a drag."""
        dragging = "return document.querySelector('.pet-window').dataset.dragging === 'true'"
        for _ in range(3):
            cx, cy = self.centre()
            xdo("mousemove", cx, cy)
            time.sleep(0.2)
            xdo("mousedown", 1)
            if wait_until(lambda: self.app.eval("pet", dragging), 2):
                return cx, cy
            xdo("mouseup", 1)
            time.sleep(0.5)
        self.fail("the pet never saw the press")

    def test_a_drag_moves_the_pet_and_a_throw_makes_it_jump_and_fall_back(self):
        ground = self.settled()[1]
        cx, cy = self.press()
        x0, y0 = self.pos()
        for step in range(1, 11):
            xdo("mousemove", cx - 30 * step, cy - 30 * step)
            time.sleep(0.03)
        time.sleep(0.3)
        dragged = self.pos()
        shot("dragged")
        self.assertLess(abs(dragged[0] - (x0 - 300)), 8, (x0, y0, dragged))
        self.assertLess(abs(dragged[1] - (y0 - 300)), 8, (x0, y0, dragged))
        # a quick upward flick, then the release
        for step in range(1, 11):
            xdo("mousemove", cx - 300, cy - 300 - 25 * step)
            time.sleep(0.005)
        released = self.pos()
        xdo("mouseup", 1)
        track = []
        deadline = time.time() + 8
        while time.time() < deadline:
            track.append(self.pos())
            time.sleep(0.03)
        ys = [y for _, y in track]
        self.assertLess(min(ys), released[1] - 5, f"the throw made no jump: released at {released}, {track[:20]}")
        landed = self.settled()[1]
        self.assertGreater(landed + PET, self.height - 60, f"the pet did not fall back to the bottom: {landed}")
        self.assertLess(abs(landed - ground), 12, (landed, ground))
        shot("landed")

    def test_a_click_opens_the_quick_panel_beside_the_pet_and_a_second_closes_it(self):
        self.settled()
        self.lock_in_place()
        x, y = self.pos()
        cx, cy = self.centre()
        xdo("mousemove", cx, cy)
        time.sleep(0.2)
        xdo("click", 1)
        self.assertTrue(wait_until(lambda: self.mapped("Tovelin Quick"), 5), "the quick panel did not open")
        time.sleep(0.5)
        shot("quick-open")
        quick = window_info(find_windows("Tovelin Quick")[0])
        beside = quick["x"] >= x + PET or quick["x"] + quick["width"] <= x
        self.assertTrue(beside, (quick, (x, y)))
        self.assertLess(abs(quick["x"] - (x + PET)) if quick["x"] >= x + PET else abs(x - quick["x"] - quick["width"]), 40)
        self.assertEqual(self.pos(), (x, y), "a click must not move the pet")
        time.sleep(0.4)
        xdo("mousemove", cx, cy)
        time.sleep(0.2)
        xdo("click", 1)
        self.assertTrue(wait_until(lambda: not self.mapped("Tovelin Quick"), 5), "the quick panel did not close")

    def test_a_right_click_opens_the_context_menu_beside_the_pet(self):
        self.settled()
        self.lock_in_place()
        x, y = self.pos()
        xdo("mousemove", *self.centre())
        time.sleep(0.2)
        xdo("click", 3)
        self.assertTrue(wait_until(lambda: self.mapped("Tovelin Menu"), 5), "the context menu did not open")
        time.sleep(0.4)
        shot("menu-open")
        menu = window_info(find_windows("Tovelin Menu")[0])
        self.assertEqual((menu["width"], menu["height"]), (220, 340))
        self.assertIn(menu["x"], (x + PET + 8, x - 8 - 220), (menu, (x, y)))


class WindowInteraction(PetPage):
    mode = "standard"

    def test_the_pet_stands_on_a_window_under_it_and_rides_along(self):
        x, ground = self.settled()
        feet = ground + PET
        # a wide window whose top edge lies just above the pet's feet: a step it climbs at once
        floor = TkWindow("Pet Floor", 1000, 300, max(0, min(x - 400, self.width - 1000)), feet - 10)
        self.addCleanup(floor.close)
        # another window takes the focus, so the pet has no working area to keep out of
        other = TkWindow("Elsewhere", 200, 100, 0, 40)
        self.addCleanup(other.close)

        def standing():
            return abs(self.pos()[1] + PET - floor.info()["y"]) <= 2

        self.assertTrue(wait_until(standing, 20), f"not on the window: pet {self.pos()}, window {floor.info()}")
        shot("on-window")
        start = floor.info()
        before = self.pos()
        # up and to the right, slowly enough for a window the pet rides (under 96 px/s upward)
        for step in range(1, 41):
            floor.move_to(start["x"] + 4 * step, start["y"] - 3 * step)
            time.sleep(0.05)
        self.assertTrue(wait_until(standing, 5), f"fell off: pet {self.pos()}, window {floor.info()}")
        after = self.pos()
        end = floor.info()
        shot("rode-along")
        self.assertLess(end["y"], start["y"] - 80, (start, end))
        self.assertLess(abs((after[1] - before[1]) - (end["y"] - start["y"])), 3, (before, after, start, end))


if __name__ == "__main__":
    unittest.main()
