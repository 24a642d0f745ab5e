"""The quick panel and the notepad pages in the running program, without a Notion token."""

import os
import subprocess
import unittest

from tovelin_driver import Tovelin, find_windows, wait_geometry, wait_mapped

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


if __name__ == "__main__":
    unittest.main()
