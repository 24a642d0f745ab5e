"""The pet's context menu in the running program: opened from the pet page, an entry chosen
with the real pointer."""

import json
import os
import subprocess
import time
import unittest

from tovelin_driver import Tovelin, find_windows, geometry, run, shadow_overflow, wait_until, window_info




class ContextMenu(unittest.TestCase):
    def setUp(self):
        self.app = Tovelin().start()
        self.addCleanup(self.app.cleanup)

    def test_choosing_the_notepad_entry_with_the_pointer(self):
        app = self.app
        self.assertEqual(app.invoke("pet", "show_fab_context_menu"), {"ok": None})
        menu = wait_until(lambda: (lambda g: g if g["mapped"] else None)(geometry("Tovelin Menu")))
        self.assertTrue(menu, "the menu is mapped")
        # Once the entry animation is over the entries sit where they stay.
        app.wait_for("fab-menu", "return document.querySelectorAll('[role=menuitem]').length === 8")
        app.wait_animations("fab-menu")
        self.assertEqual(app.eval("fab-menu", "return document.title"), "Tovelin Menu")
        labels = app.eval("fab-menu", "return [...document.querySelectorAll('.fab-menu-label')]"
                          ".map(e => e.textContent)")
        self.assertEqual(labels, ["焦点行动", "便签记录", "主面板", "设置", "宠物模式: 安静工作",
                                  "锁定/解锁宠物", "隐藏宠物", "退出 Tovelin"])
        # Every label and hint is drawn whole inside its entry, the mode entry's too.
        cut = app.eval("fab-menu", "return [...document.querySelectorAll('.fab-menu-label,"
                       " .fab-menu-hint')].filter(e => { const item = e.closest('[role=menuitem]')"
                       ".getBoundingClientRect(); const r = e.getBoundingClientRect();"
                       " return e.scrollWidth > e.clientWidth || r.left < item.left"
                       " || r.right > item.right || r.top < item.top || r.bottom > item.bottom; })"
                       ".map(e => e.textContent)")
        self.assertEqual(cut, [])
        shadows = shadow_overflow(app, "fab-menu", ".fab-menu")
        self.assertEqual(shadows["over"], [], "the shadows end inside the window's margin")
        self.assertGreater(shadows["shadows"], 1)
        shots = os.environ.get("TOVELIN_SCREENSHOT_DIR")
        if shots:
            subprocess.run(["import", "-window", "root", os.path.join(shots, "context-menu.png")],
                           check=False)

        box = app.eval("fab-menu", "const r = document.querySelector('[data-id=notepad]')"
                       ".getBoundingClientRect(); return { x: r.left + r.width / 2,"
                       " y: r.top + r.height / 2, ratio: window.devicePixelRatio }")
        menu = geometry("Tovelin Menu")
        x = menu["x"] + round(box["x"] * box["ratio"])
        y = menu["y"] + round(box["y"] * box["ratio"])
        self.assertFalse(geometry("Tovelin Notepad")["mapped"])
        run("xdotool", "mousemove", "--sync", str(x), str(y))
        run("xdotool", "click", "1")

        notepad = wait_until(lambda: geometry("Tovelin Notepad")["mapped"])
        self.assertTrue(notepad, "the notepad is mapped")
        hidden = wait_until(lambda: not geometry("Tovelin Menu")["mapped"])
        self.assertTrue(hidden, "the menu hid itself: " + json.dumps(geometry("Tovelin Menu")))
        self.assertIsNone(app.eval("fab-menu", "return document.querySelector('.fab-menu-error')"
                                   "?.textContent ?? null"))


if __name__ == "__main__":
    unittest.main()
