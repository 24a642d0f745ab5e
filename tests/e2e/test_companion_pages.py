"""The quick panel and the notepad pages in the running program."""

import math
import os
import shutil
import subprocess
import tempfile
import unittest

from notion_double import NotionDouble
from test_window_commands import hold_pet, placement
from tovelin_driver import (StructureWatch, Tovelin, find_windows, found_on_disk, geometry,
                            only_window, shadow_overflow, wait_geometry, wait_mapped,
                            wait_until)

TOKEN = "secret_quick_e2e"

class CompanionPagesWithoutToken(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # X can read the windows' pictures only without WebKit's accelerated compositing.
        shots = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if os.environ.get("TOVELIN_E2E_SHOTS") else {}
        cls.app = Tovelin(env=shots).start()

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def screenshot(self, title, name):
        """Saves the window's picture when TOVELIN_E2E_SHOTS names a folder."""
        folder = os.environ.get("TOVELIN_E2E_SHOTS")
        if folder:
            subprocess.run(["import", "-window", find_windows(title)[0], os.path.join(folder, name)],
                           check=False)

    def test_quick_panel_from_the_pet_shows_the_no_token_state(self):
        app = self.app
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        wait_mapped("Tovelin Quick")
        app.wait_for("quick", "return document.querySelector('.qp-error')?.textContent"
                              " === '未配置 Notion Token'")
        self.assertEqual(app.eval("quick", "return document.querySelectorAll('.qp-row').length"), 0)
        # The page sizes its window to the panel: 300 wide, the panel's height plus margins.
        # (the panel may still settle: compare with its height at each look)
        def height():
            return app.eval("quick", "return Math.ceil(document.querySelector('.quick-panel')"
                                     ".getBoundingClientRect().height + 26)")
        quick = wait_geometry("Tovelin Quick", lambda g: g["mapped"] and g["height"] == height())
        self.assertEqual(quick["width"], 300)
        app.wait_animations("quick")  # the opening animation
        self.screenshot("Tovelin Quick", "quick.png")

        # The close button hides the window after its closing animation.
        app.eval("quick", "document.querySelector('[title=\"关闭面板\"]').click(); return true")
        wait_mapped("Tovelin Quick", mapped=False)

    def test_notepad_shows_the_no_token_state_and_hides_on_focus_loss(self):
        app = self.app
        self.assertEqual(app.invoke("pet", "toggle_notepad"), {"ok": None})
        wait_mapped("Tovelin Notepad")
        app.wait_for("notepad", "return document.querySelector('.np-state-title')?.textContent"
                                " === '未配置 Notion Token'")
        self.assertIsNone(app.eval("notepad", "return document.querySelector('.np-chips')"))
        app.wait_animations("notepad")
        self.screenshot("Tovelin Notepad", "notepad.png")
        # Another window takes the focus: the notepad hides itself.
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        wait_mapped("Tovelin Quick")
        app.invoke("quick", "plugin:window|set_focus", {"label": "quick"})
        wait_mapped("Tovelin Notepad", mapped=False)
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})


class QuickPanelWithTasks(unittest.TestCase):
    """A user's normal start: the token stored by an earlier run, six open tasks in Notion."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="tovelin-e2e-quick-")
        cls.notion = NotionDouble(token=TOKEN).start()
        for name, priority in (("Ship the release", "High"), ("Answer the reviewers", "High"),
                               ("Book the train", "Medium"), ("Plan the week", "Medium"),
                               ("Water the ferns", "Medium"), ("Sort the photos", "Low")):
            cls.notion.add_task(name, priority=priority)
        env = {"TOVELIN_TEST_NOTION_BASE": cls.notion.base}
        # The first run copies NOTION_TOKEN into the settings, stored protected on disk.
        first = Tovelin(home=cls.home, env={**env, "NOTION_TOKEN": TOKEN}).start()
        try:
            assert wait_until(lambda: found_on_disk(cls.home, "tovelin-protected:v2:"), timeout=30)
            assert first.quit_from("main") == 0
        finally:
            first.cleanup()
        cls.app = Tovelin(home=cls.home, env=env).start()

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()
        cls.notion.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def panel_window_height(self):
        # The layout height: a hidden page holds the opening animation's scaled first frame.
        return self.app.eval("quick", "return Math.ceil(parseFloat(getComputedStyle("
                                      "document.querySelector('.quick-panel')).height) + 26)")

    def test_the_panel_is_placed_once_at_its_content_height_before_it_shows(self):
        app = self.app
        hold_pet(app, 1718, 878)
        pet = geometry("Tovelin Pet")
        # Loaded while hidden, and the hidden window already has the list's height (the size
        # the placement reads; X learns it when the window is mapped).
        app.wait_for("quick", "return document.querySelectorAll('.qp-row').length === 4"
                              " && !!document.querySelector('.qp-footer')")
        height = self.panel_window_height()
        size = wait_until(lambda: (lambda s: s if s == {"width": 300, "height": height} else None)(
            app.invoke("quick", "plugin:window|outer_size", {"label": "quick"}).get("ok")))
        self.assertEqual(size, {"width": 300, "height": height},
                         app.invoke("quick", "plugin:window|outer_size", {"label": "quick"}))
        # Drawn once out of sight after start-up, the panel is mapped off screen for a moment.
        self.assertTrue(wait_until(lambda: not geometry("Tovelin Quick")["mapped"], 10),
                        "the hidden panel stays mapped")

        watch = StructureWatch(only_window("Tovelin Quick"))
        try:
            reloads = len(self.notion.requests_to("POST", "/v1/databases/{todos}/query"))
            app.watch("quick", "quick-panel-shown")
            self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
            app.wait_event("quick", "quick-panel-shown")
            # The reload on opening answers the same list; once it is drawn and the opening
            # animation is over, nothing is left to move the window.
            self.notion.wait_for_requests(reloads + 1, "POST", "/v1/databases/{todos}/query")
            app.wait_for("quick", "return document.querySelectorAll('.qp-row').length === 4")
            app.wait_animations("quick")
            self.assertEqual(self.panel_window_height(), height)
            final = wait_mapped("Tovelin Quick")
        finally:
            watch.stop()
        at_map, after = watch.first_mapped()
        self.assertEqual(at_map, (300, height), "the first mapped frame has the content's height")
        self.assertEqual((final["width"], final["height"]), (300, height))
        self.assertEqual((final["x"], final["y"]), placement(pet, 300, height))
        self.assertEqual([(e["width"], e["height"]) for e in after if (e["width"], e["height"]) != at_map],
                         [], "the window never changes its size once mapped")
        moves = [(e["x"], e["y"]) for e in after if e["synthetic"]]
        self.assertEqual([m for m in moves if m != (final["x"], final["y"])], [],
                         "the window never moves once mapped")
        shadows = shadow_overflow(app, "quick", ".quick-panel")
        self.assertEqual(shadows["over"], [], "the shadows end inside the window's margin")
        self.assertGreater(shadows["shadows"], 1)
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        wait_mapped("Tovelin Quick", mapped=False)


if __name__ == "__main__":
    unittest.main()
