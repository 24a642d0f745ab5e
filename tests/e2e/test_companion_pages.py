"""The quick panel and the notepad pages in the running program, without a Notion token."""

import os
import subprocess
import time
import unittest

from tovelin_driver import Tovelin, find_windows, window_info


def wait_mapped(title, mapped=True, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        ids = find_windows(title)
        if len(ids) == 1 and window_info(ids[0])["mapped"] == mapped:
            return window_info(ids[0])
        time.sleep(0.05)
    raise AssertionError(f"{title} never became {'mapped' if mapped else 'unmapped'}")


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
        height = app.eval("quick", "return Math.ceil(document.querySelector('.quick-panel')"
                                   ".getBoundingClientRect().height + 26)")
        quick = wait_mapped("Tovelin Quick")
        deadline = time.time() + 5
        while quick["height"] != height and time.time() < deadline:
            time.sleep(0.05)
            quick = wait_mapped("Tovelin Quick")
        self.assertEqual((quick["width"], quick["height"]), (300, height))
        time.sleep(0.4)  # the opening animation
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
        time.sleep(0.3)
        self.screenshot("Tovelin Notepad", "notepad.png")
        # Another window takes the focus: the notepad hides itself.
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        wait_mapped("Tovelin Quick")
        app.invoke("quick", "plugin:window|set_focus", {"label": "quick"})
        wait_mapped("Tovelin Notepad", mapped=False)
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})


if __name__ == "__main__":
    unittest.main()
