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

from tovelin_driver import Tovelin, find_windows, run, wait_geometry, wait_mapped, wait_until, window_info, xdo

SHOTS = os.environ.get("TOVELIN_E2E_SHOTS")
PET = 200
# The pet's randomness seeded and its brain kept idle (no naps that stop it mid-air).
PINS = {"seed": 7, "holdBrain": True}
# The engine's states in which it stands on a floor.
STANDING = {"idle", "walk", "run", "landing", "dizzy", "hitWall", "slide", "perch", "pushed"}


def point_at(x, y):
    """Moves the pointer and returns once the X server has it there."""
    xdo("mousemove", x, y)
    where = f"x:{x} y:{y} "
    wait_until(lambda: run("xdotool", "getmouselocation").startswith(where), 5)


def shot(name, app=None, label=None):
    """Saves the screen when TOVELIN_E2E_SHOTS names a folder, once `label`'s page has finished
    its entry animations."""
    if SHOTS:
        if app:
            app.wait_animations(label)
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
        # where nothing keeps the window from going (it keeps windows from sinking off screen)
        xdo("windowmove", "--sync", self.id, 100, 100)
        info = window_info(self.id)
        self.offset = (info["x"] - 100, info["y"] - 100)
        self.move_to(x, y)

    def move_to(self, x, y):
        """Puts the client area's top-left corner at (x, y), as the X server confirms."""
        xdo("windowmove", "--sync", self.id, x - self.offset[0], y - self.offset[1])
        wait_until(lambda: (lambda i: (i["x"], i["y"]) == (x, y))(window_info(self.id)), 5)

    def info(self):
        return window_info(self.id)

    def top(self):
        """The top of the window manager's frame (its title bar), where the pet stands."""
        extents = run("xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS").split("=")[-1]
        return self.info()["y"] - int(extents.split(",")[2])

    def close(self):
        self.process.terminate()
        self.process.wait(5)


class PetPage(unittest.TestCase):
    mode = None  # the stored window-interaction mode the page starts with
    pins = PINS

    def setUp(self):
        self.app = Tovelin(pet=self.pins).start()
        self.addCleanup(self.app.cleanup)
        if self.mode is not None:
            self.app.eval("pet", "localStorage.setItem('tovelin_window_interaction_mode', %r);"
                          " window.__reloading = true; setTimeout(() => location.reload(), 0); return true"
                          % self.mode)
            self.app.wait_for("pet", "return !window.__reloading && document.readyState === 'complete'")
            self.app.wait_dataset("pet", ".pet-window", windowInteraction="true")
        # the character has loaded (its "Loading..." text is gone) and the engine runs
        self.app.wait_for("pet", "const s = document.querySelector('.pet-stage');"
                          " return !!s && s.innerText.trim() === ''", timeout=30)
        self.app.wait_pet(lambda p: p["running"], timeout=30)
        self.pet = find_windows("Tovelin Pet")[0]
        self.width, self.height = screen_size()

    def pos(self):
        info = window_info(self.pet)
        return info["x"], info["y"]

    def settled(self, timeout=30):
        """Waits until the engine stands on its floor; answers that snapshot."""
        return self.app.wait_pet(lambda p: p["state"] in STANDING and abs(p["y"] - p["floorY"]) < 0.5, timeout)

    def lock_in_place(self):
        """Stops the pet's own motion so pointer tests aim at a still target."""
        self.app.emit("toggle-lock", to="pet")
        self.app.wait_dataset("pet", ".pet-window", locked="true")
        self.app.wait_pet(lambda p: not p["running"])

    def centre(self):
        x, y = self.pos()
        return x + PET // 2, y + PET - 70

    def mapped(self, title):
        ids = find_windows(title)
        return bool(ids) and window_info(ids[0])["mapped"]


class Walking(PetPage):
    def test_the_pet_moves_along_the_bottom_by_itself(self):
        self.settled()
        start = self.pos()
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
            point_at(cx, cy)
            xdo("mousedown", 1)
            if wait_until(lambda: self.app.eval("pet", dragging), 5):
                return cx, cy
            xdo("mouseup", 1)
            self.app.wait_dataset("pet", ".pet-window", dragging="false")
        self.fail("the pet never saw the press")

    def test_a_drag_moves_the_pet_and_a_throw_makes_it_jump_and_fall_back(self):
        # The page takes the throw's speed from the last pointer moves before the release; a
        # flick it saw too spread out (a busy machine) counts as no throw, so flick again.
        for _ in range(3):
            self.settled()
            cx, cy = self.press()
            x0, y0 = self.pos()
            for step in range(1, 11):
                xdo("mousemove", cx - 30 * step, cy - 30 * step)
                time.sleep(0.03)
            # the window follows the pointer, as the window manager confirms
            dragged = wait_geometry("Tovelin Pet", lambda g: abs(g["x"] - (x0 - 300)) < 8
                                    and abs(g["y"] - (y0 - 300)) < 8)
            shot("dragged")
            self.assertLess(abs(dragged["y"] - (y0 - 300)), 8, (x0, y0, dragged))
            before = len(self.app.pet_states())
            # a quick upward flick, then the release
            for step in range(1, 11):
                xdo("mousemove", cx - 300, cy - 300 - 25 * step)
                time.sleep(0.005)
            xdo("mouseup", 1)

            def thrown(states):
                jumps = [i for i, s in enumerate(states) if s["state"] == "jump"]
                return (jumps[0], states[jumps[0]]) if jumps else None

            at, jump = self.app.wait_pet_states(thrown, since=before)
            if jump["vy"] > -100:
                continue  # no upward throw registered

            def landed(states):
                after = states[at + 1:]
                for i, s in enumerate(after):
                    if s["state"] in STANDING:
                        return after[:i], s
                return None

            flight, ground = self.app.wait_pet_states(landed, since=before)
            self.assertEqual([s["state"] for s in flight], ["falling"], flight)
            self.assertLess(flight[0]["y"], jump["y"] - 5, f"the throw made no jump: {jump} {flight}")
            self.assertEqual(ground["y"], ground["groundY"], f"landed off the ground: {ground}")
            self.assertEqual(ground["contact"], "desktop")
            # The landing frame leaves the window where the last falling frame put it, lower than
            # the release; the window manager shows it where the engine sent it.
            sent = self.app.window_where_sent()
            self.assertGreater(sent["y"], jump["y"], (sent, jump))
            shot("landed")
            return
        self.fail("the page never registered an upward throw")

    def test_a_click_opens_the_quick_panel_beside_the_pet_and_a_second_closes_it(self):
        self.settled()
        self.lock_in_place()
        x, y = self.pos()
        cx, cy = self.centre()
        point_at(cx, cy)
        xdo("click", 1)
        wait_mapped("Tovelin Quick")

        def beside(quick):
            if quick["x"] >= x + PET:
                return quick["x"] - (x + PET) < 40
            return quick["x"] + quick["width"] <= x and x - quick["x"] - quick["width"] < 40

        # the page sizes its window to the panel and has it placed again
        quick = wait_geometry("Tovelin Quick", lambda g: g["mapped"] and beside(g))
        shot("quick-open", self.app, "quick")
        self.assertTrue(beside(quick), (quick, (x, y)))
        self.assertEqual(self.pos(), (x, y), "a click must not move the pet")
        point_at(cx, cy)
        xdo("click", 1)
        wait_mapped("Tovelin Quick", mapped=False)

    def test_a_right_click_opens_the_context_menu_beside_the_pet(self):
        self.settled()
        self.lock_in_place()
        x, y = self.pos()
        point_at(*self.centre())
        xdo("click", 3)
        wait_mapped("Tovelin Menu")
        menu = wait_geometry("Tovelin Menu", lambda g: g["mapped"] and g["x"] in (x + PET + 8, x - 8 - 220))
        shot("menu-open", self.app, "fab-menu")
        self.assertEqual((menu["width"], menu["height"]), (220, 340))
        self.assertIn(menu["x"], (x + PET + 8, x - 8 - 220), (menu, (x, y)))


class Sleeping(PetPage):
    # the sleep cycle ticks every 50 ms: it sleeps 3.65 s after the last pointer move
    pins = dict(PINS, sleepSpeed=20)

    def test_held_up_until_it_sleeps_and_let_go_it_lands_on_its_floor_and_sleeps_there(self):
        self.settled()
        cx, cy = self.centre()
        point_at(cx, cy)
        xdo("mousedown", 1)
        self.app.wait_dataset("pet", ".pet-window", dragging="true")
        x0, y0 = self.pos()
        for step in range(1, 11):
            xdo("mousemove", cx, cy - 30 * step)
            time.sleep(0.02)
        wait_geometry("Tovelin Pet", lambda g: abs(g["y"] - (y0 - 300)) < 8)
        # held still in the air until the sleep cycle has run its course: asleep, it stops ticking
        def ticking_stopped():
            ticks = self.app.sleep_ticks()
            time.sleep(0.5)
            return self.app.sleep_ticks() == ticks

        wait_until(ticking_stopped, 30)
        held = self.app.pet_physics()
        self.assertEqual((held["state"], held["running"]), ("dragged", True), held)
        self.assertEqual(self.app.dataset("pet", ".pet-window")["state"], "dragged")
        xdo("mouseup", 1)
        # it falls to its floor and only there stops, asleep
        rest = self.app.wait_pet(lambda p: not p["running"], 20)
        self.assertIn(rest["state"], ("idle", "walk"), rest)
        self.assertEqual(rest["y"], rest["groundY"], rest)
        self.assertEqual(rest["sentY"], round(rest["groundY"]), rest)
        self.app.wait_dataset("pet", ".pet-window", state="sleep", drawing="asleep")
        shown = self.app.window_where_sent()
        self.assertEqual(shown["y"], round(rest["groundY"]), shown)
        look = self.app.eval("pet", "const c = getComputedStyle(document.querySelector('.pet-stage canvas'));"
                             " return [Number(c.opacity), c.transform]")
        self.assertTrue(0.25 - 1e-3 <= look[0] <= 0.35 + 1e-3, look)
        self.assertEqual(self.app.eval("pet", "return document.querySelector('.thought-bubble')?.textContent"), "zzZ")
        shot("sleeping")


class SleepingOnAWindow(PetPage):
    """Asleep on a window that then moves, is minimised or closes, the pet is carried with it or
    falls to the next floor, and sleeps on there."""
    mode = "standard"
    pins = dict(PINS, sleepSpeed=20)

    def asleep_on(self, floor):
        """Waits until the pet sleeps with its motion stopped on the window; answers the engine."""
        def on(p):
            return p["contact"] == "window" and abs(p["y"] + p["footLine"] - floor.top()) <= 2
        self.app.wait_pet(on, 20)
        self.app.wait_dataset("pet", ".pet-window", state="sleep", drawing="asleep", timeout=20)
        return self.app.wait_pet(lambda p: not p["running"] and on(p), 5)

    def asleep_again(self, since, there):
        """Within 3 s of `since` the pet rests `there` with its motion stopped, shown asleep, the
        sleep cycle still asleep (a new yawn would have set it ticking)."""
        ticks = self.app.sleep_ticks()

        def resting(p):
            on_floor = abs(p["y"] - p["floorY"]) < 0.5 and abs(p["sentY"] - round(p["y"])) <= 1
            return not p["running"] and p["state"] in ("idle", "walk") and on_floor and there(p)

        pet = self.app.wait_pet(resting, 3)
        self.app.wait_dataset("pet", ".pet-window", state="sleep", drawing="asleep", timeout=max(0.1, since + 3 - time.time()))
        self.assertLess(time.time() - since, 3.0)
        wait_geometry("Tovelin Pet", lambda g: abs(g["y"] - round(pet["y"])) <= 2, 3)
        self.assertEqual(self.app.sleep_ticks(), ticks)
        return pet

    def a_window_under_the_pet(self, title):
        pet = self.settled()
        x, feet = pet["x"], round(pet["floorY"] + pet["footLine"])
        floor = TkWindow(title, 1000, 300, max(0, min(round(x) - 400, self.width - 1000)), feet - 10)
        self.addCleanup(floor.close)
        floor.move_to(floor.info()["x"], feet - 10 + floor.info()["y"] - floor.top())
        other = TkWindow(title + " elsewhere", 200, 100, 0, 40)
        self.addCleanup(other.close)
        # the pointer far from the pet, which it would wake
        point_at(5, 5)
        return floor

    def test_asleep_on_a_window_that_moves_it_is_carried_and_sleeps_on(self):
        floor = self.a_window_under_the_pet("Moving Floor")
        before = self.asleep_on(floor)
        shot("asleep-on-window")
        start = floor.info()
        # toward the side with room for the pet
        dx = -120 if before["x"] > self.width / 2 else 120
        floor.move_to(start["x"] + dx, start["y"] - 150)
        moved = time.time()
        top = floor.top()
        after = self.asleep_again(moved, lambda p: p["contact"] == "window" and abs(p["y"] + p["footLine"] - top) <= 2)
        self.assertAlmostEqual(after["x"] - before["x"], dx, delta=2)
        shot("asleep-carried")

    def test_asleep_on_a_window_that_is_minimised_it_falls_and_sleeps_on_the_floor(self):
        floor = self.a_window_under_the_pet("Minimised Floor")
        self.asleep_on(floor)
        states = len(self.app.pet_states())
        xdo("windowminimize", "--sync", floor.id)
        gone = time.time()
        after = self.asleep_again(gone, lambda p: p["contact"] == "desktop" and p["y"] == p["groundY"])
        self.assertEqual((after["contact"], after["y"]), ("desktop", after["groundY"]), after)
        seen = [s["state"] for s in self.app.pet_states(states)]
        self.assertEqual(seen[0], "falling", seen)
        shot("asleep-after-minimise")

    def test_asleep_on_a_window_that_closes_it_falls_and_sleeps_on_the_floor(self):
        floor = self.a_window_under_the_pet("Closing Floor")
        self.asleep_on(floor)
        states = len(self.app.pet_states())
        floor.close()
        gone = time.time()
        after = self.asleep_again(gone, lambda p: p["contact"] == "desktop" and p["y"] == p["groundY"])
        self.assertEqual((after["contact"], after["y"]), ("desktop", after["groundY"]), after)
        seen = [s["state"] for s in self.app.pet_states(states)]
        self.assertEqual(seen[0], "falling", seen)
        shot("asleep-after-close")


class WindowInteraction(PetPage):
    mode = "standard"

    def test_what_the_window_draws_around_the_character_lies_inside_it(self):
        # window interaction on: the HUD expanded and the ring grown, as on hover
        self.app.wait_dataset("pet", ".pet-hud", expanded="true")
        self.app.wait_animations("pet")
        parts = self.app.eval("pet", (
            "const out = {};"
            " for (const s of ['.pet-snap-rails', '.pet-anchor-halo', '.pet-control-ring', '.pet-mode-beacon',"
            " '.pet-hud', '.thought-bubble']) {"
            " const e = document.querySelector(s); if (!e) continue; const r = e.getBoundingClientRect();"
            " out[s] = [r.left, r.top, r.right, r.bottom]; }"
            " return [out, innerWidth, innerHeight]"))
        rects, width, height = parts
        self.assertIn(".pet-control-ring", rects)
        shot("drawn-around", self.app, "pet")
        outside = {s: r for s, r in rects.items()
                   if r[0] < -0.01 or r[1] < -0.01 or r[2] > width + 0.01 or r[3] > height + 0.01}
        self.assertEqual(outside, {}, (width, height))

    def test_the_pet_stands_on_a_window_under_it_and_rides_along(self):
        pet = self.settled()
        # the character's paws stand on floors, footLine below the pet window's top
        x, feet = pet["x"], round(pet["floorY"] + pet["footLine"])
        # a wide window whose top edge lies just above the pet's feet: a step it climbs at once
        floor = TkWindow("Pet Floor", 1000, 300, max(0, min(round(x) - 400, self.width - 1000)), feet - 10)
        self.addCleanup(floor.close)
        floor.move_to(floor.info()["x"], feet - 10 + floor.info()["y"] - floor.top())
        # another window takes the focus, so the pet has no working area to keep out of
        other = TkWindow("Elsewhere", 200, 100, 0, 40)
        self.addCleanup(other.close)

        def on(top):
            return lambda p: p["contact"] == "window" and abs(p["y"] + p["footLine"] - top) <= 2

        start = floor.info()
        start_top = floor.top()
        before = self.app.wait_pet(on(start_top), 20)
        shot("on-window")
        # up and to the right, slowly enough for a window the pet rides (under 96 px/s upward),
        # each step once the pet has come along
        for step in range(1, 41):
            floor.move_to(start["x"] + 4 * step, start["y"] - 3 * step)
            time.sleep(0.05)
            self.app.wait_pet(on(floor.top()), 10)
        end = floor.info()
        end_top = floor.top()
        after = self.app.wait_pet(on(end_top), 10)
        self.assertLess(end["y"], start["y"] - 80, (start, end))
        self.assertLess(abs((after["y"] - before["y"]) - (end["y"] - start["y"])), 3, (before, after, start, end))
        # the pet's window comes along too, as the window manager confirms
        wait_geometry("Tovelin Pet", lambda g: abs(g["y"] + after["footLine"] - end_top) <= 2, 30)
        shot("rode-along")

    def test_a_hidden_pet_asks_for_no_samples_and_samples_at_once_when_shown(self):
        # every command leaves the page through its channel to the program, alone or with others;
        # count the survey's
        self.app.eval("pet", "const t = window.__TOVELIN_TEST__, channel = window.webkit.messageHandlers.tovelin;"
                      " const post = channel.postMessage.bind(channel); t.surveys = 0;"
                      " channel.postMessage = (message) => {"
                      " const m = JSON.parse(message), calls = m.cmd === 'tovelin:together' ? m.args.calls : [m];"
                      " t.surveys += calls.filter((c) => c.cmd === 'get_desktop_surfaces').length;"
                      " return post(message); };"
                      " return true")
        surveys = "return window.__TOVELIN_TEST__.surveys"
        self.app.wait_for("pet", surveys + " > 0")
        self.app.invoke("pet", "hide_pet")
        self.app.wait_dataset("pet", ".pet-window", drawing="hidden")
        # a sample already on its way when the page was hidden may still be counted
        time.sleep(0.3)
        hidden = self.app.eval("pet", surveys)
        time.sleep(1.5)  # a dozen samples at the usual cadence
        self.assertEqual(self.app.eval("pet", surveys), hidden)
        self.app.invoke("pet", "show_pet")
        self.app.wait_dataset("pet", ".pet-window", drawing="awake")
        self.app.wait_for("pet", surveys + " > %d" % hidden, timeout=2)


if __name__ == "__main__":
    unittest.main()
