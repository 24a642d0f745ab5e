"""What the main window says about its data in the real program, against the Notion double on
127.0.0.1: a token Notion refuses, Notion failing after a good load, no token at all, and the
first open with urgent tasks and no AI endpoint. Checked: the texts on screen, the status
line, the settings' connection dot and the lists kept. Set TOVELIN_E2E_SHOTS=/dir to keep a
dark and a light picture of each state."""

import datetime
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from notion_double import NotionDouble
from tovelin_driver import STILL, Tovelin, main_window_shots, only_window, state_when

TOKEN = "secret_states_e2e"
SHOTS = os.environ.get("TOVELIN_E2E_SHOTS")
# What the window shows, read from the page.
STATE = """
const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
return {
  area: document.querySelector('.mw-page-area')?.dataset.page,
  status: text('.mw-status'),
  notice: text('.mw-notice-title'),
  hint: text('.mw-notice-hint'),
  action: text('.mw-notice-action'),
  stale: text('[data-testid=stale-note] span'),
  summary: text('.agenda-summary'),
  projects: [...document.querySelectorAll('.agenda-project-name')].map((e) => e.textContent),
  agendaTasks: [...document.querySelectorAll('.agenda-row-name')].map((e) => e.textContent),
  advice: document.querySelector('[data-advice]')?.dataset.advice ?? null,
  adviceText: text('.agenda-advice-text'),
  adopt: !!document.querySelector('.agenda-adopt'),
  allDone: document.body.textContent.includes('任务已清空') || document.body.textContent.includes('暂无任务'),
};
"""


def day(offset=0):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


def click_text(text):
    return ("const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === %s);"
            " if (!b) return false; b.click(); return true") % json.dumps(text)


class MainWindowStates(unittest.TestCase):
    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-states-"))
        self.notion = NotionDouble(token=TOKEN).start()
        n = self.notion
        release = n.add_project("发布 2.0")
        n.add_task("上线 2.0", priority="High", project=release["id"], due=day())
        n.add_task("补交周报", due=day(-1))
        n.add_task("买菜", tags=["生活"])
        n.add_report(date=day(), content="今日摘要", lines=["## 今日完成", "- 上线准备"])
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.cleanup()
        self.notion.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, **env):
        self.app = Tovelin(home=self.home, env={
            "TOVELIN_TEST_NOTION_BASE": self.notion.base,
            # X can read the window's picture only without accelerated compositing.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            **env,
        }).start()
        assert self.app.invoke("main", "expand_panel") == {"ok": None}
        return self.app

    def state(self, wanted, timeout=20):
        """The window's state once wanted(state) holds."""
        return state_when(self.app, "main", STATE, wanted, timeout)

    def open_page(self, label, page):
        self.app.eval("main", "document.querySelector('.mw-nav-item[aria-label=%s]').click(); return true" % label)
        self.app.wait_for("main", "return document.querySelector('.mw-page-area').dataset.page === '%s'" % page)

    def settings_dot(self):
        self.app.wait_for("main", "return !!document.querySelector('.sp-connection')")
        return self.app.eval("main", "const e = document.querySelector('.sp-connection');"
                                     " return [e.dataset.connected, e.textContent.trim()]")

    def close_drawer(self):
        self.app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")
        self.app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer]')")

    def theme(self, theme):
        self.app.invoke("main", "show_settings")
        self.app.wait_for("main", "return !!document.querySelector('[data-group=主题模式]')")
        self.app.eval("main", "document.querySelector('[data-group=主题模式] [data-choice=%s]').click();"
                              " return true" % theme)
        self.close_drawer()

    def shots(self, name):
        """A dark and a light picture of the window as it stands (dark again afterwards)."""
        main_window_shots(self.app, SHOTS, self.theme, name)

    def test_a_refused_token_says_so_and_claims_nothing(self):
        self.start(NOTION_TOKEN="secret_refused")
        seen = self.state(lambda s: s["area"] == "notice")
        self.assertEqual((seen["notice"], seen["action"], seen["status"]),
                         ("Notion 拒绝了这个 Token", "打开设置", "Offline"))
        self.assertFalse(seen["allDone"])
        # the lists are empty, and so is the snapshot the pet reads
        self.assertEqual(self.app.eval("pet", "return localStorage.getItem('tovelin_todos')"), "[]")
        self.shots("refused-token")
        self.assertTrue(self.app.eval("main", click_text("打开设置")))
        self.assertEqual(self.settings_dot(), ["false", "未连接"])
        self.close_drawer()

    def test_notion_failing_after_a_good_load_keeps_every_list(self):
        self.start(NOTION_TOKEN=TOKEN)
        good = self.state(lambda s: s["area"] == "agenda" and s["projects"] and s["status"] == "Connected")
        # one inbox row beside the project; the project's task is listed
        self.assertEqual(sorted(good["projects"]), ["发布 2.0", "收件箱"])
        self.assertIn("上线 2.0", good["agendaTasks"])
        snapshot = self.app.eval("pet", "return localStorage.getItem('tovelin_todos')")

        self.notion.fail("POST", "^/v1/databases/[^/]+/query", status=503, times=-1)
        self.assertTrue(self.app.eval("main", click_text("刷新")))
        stale = self.state(lambda s: s["stale"] is not None)
        self.assertEqual(stale["status"], "Offline")
        self.assertRegex(stale["stale"], r"^无法连接 Notion，显示 \d\d:\d\d 上次同步的数据$")
        self.assertEqual((stale["projects"], stale["agendaTasks"], stale["summary"]),
                         (good["projects"], good["agendaTasks"], good["summary"]))
        self.assertEqual(self.app.eval("pet", "return localStorage.getItem('tovelin_todos')"), snapshot)
        self.shots("notion-gone-agenda")

        self.open_page("目标", "goals")
        goals = self.app.eval("main", "return { projects: [...document.querySelectorAll('.goals-project-name')]"
                                      ".map((e) => e.textContent), top: document.querySelector('.mw-page-area').scrollTop }")
        self.assertEqual(goals, {"projects": ["发布 2.0"], "top": 0})
        self.shots("notion-gone-goals")
        self.open_page("日报", "reports")
        self.assertEqual(self.app.eval("main", "return document.querySelector('.reports-head-count').textContent"),
                         "1 篇本月记录")
        self.app.invoke("main", "show_settings")
        self.assertEqual(self.settings_dot(), ["false", "未连接"])
        self.close_drawer()

    def test_no_token_says_how_to_connect(self):
        self.start()
        seen = self.state(lambda s: s["area"] == "notice")
        self.assertEqual((seen["notice"], seen["hint"], seen["action"], seen["status"]),
                         ("未配置 Notion Token", "在设置里连接 Notion 后同步任务", "打开设置", "Offline"))
        self.assertEqual([r.path for r in self.notion.requests if r.path.startswith("/v1/databases/")], [])
        self.shots("no-token")
        self.assertTrue(self.app.eval("main", click_text("打开设置")))
        self.assertEqual(self.settings_dot(), ["false", "未连接"])
        self.close_drawer()

    def test_first_open_without_an_ai_endpoint_shows_the_failure_text(self):
        self.start(NOTION_TOKEN=TOKEN)
        seen = self.state(lambda s: s["advice"] == "ready")
        self.assertEqual((seen["adviceText"], seen["adopt"], seen["status"]),
                         ("获取建议失败，请稍后重试", False, "Connected"))
        self.app.eval("main", "document.querySelector('[data-advice]').scrollIntoView({block: 'center'}); return true")
        self.shots("first-open-no-endpoint")

    def test_pages_open_at_their_top_and_opened_forms_stand_above_the_pill(self):
        for n in range(12):
            self.notion.add_task(f"待办 {n}", tags=["工作"])
        self.start(NOTION_TOKEN=TOKEN)
        self.state(lambda s: s["area"] == "agenda" and s["status"] == "Connected")
        area = "document.querySelector('.mw-page-area')"
        self.app.eval("main", f"{area}.scrollTop = {area}.scrollHeight; return true")
        self.assertGreater(self.app.eval("main", f"return {area}.scrollTop"), 0)
        self.open_page("目标", "goals")
        self.assertEqual(self.app.eval("main", f"return {area}.scrollTop"), 0)
        # the add form at the end of a long board opens in view, above the navigation pill
        self.assertTrue(self.app.eval("main", click_text("新增任务")))
        self.app.wait_for("main", STILL, timeout=30)
        box = self.app.eval("main", "const f = document.querySelector('.goals-add').getBoundingClientRect();"
                                    " const p = document.querySelector('.mw-nav').getBoundingClientRect();"
                                    f" const a = {area}.getBoundingClientRect();"
                                    " return [f.top, f.bottom, p.top, a.top]")
        form_top, form_bottom, pill_top, area_top = box
        self.assertLessEqual(form_bottom, pill_top, box)
        self.assertGreaterEqual(form_top, area_top, box)
        # "写一篇" on a day without a report, with the editor above the view
        self.open_page("日报", "reports")
        self.assertEqual(self.app.eval("main", f"return {area}.scrollTop"), 0)
        self.app.eval("main", "const d = [...document.querySelectorAll('.reports-day:not(.has-report)')]"
                              ".find((e) => e.dataset.day < %s); d.click(); return true" % json.dumps(day()))
        self.app.wait_for("main", "return !!document.querySelector('.reports-empty button')")
        self.app.eval("main", f"{area}.scrollTop = {area}.scrollHeight; return true")
        self.assertTrue(self.app.eval("main", click_text("写一篇")))
        self.app.wait_for("main", STILL, timeout=30)
        box = self.app.eval("main", "const e = document.querySelector('.reports-editor').getBoundingClientRect();"
                                    f" const a = {area}.getBoundingClientRect(); return [e.top, a.top]")
        self.assertGreaterEqual(box[0], box[1], box)

    def test_font_size_scales_every_text_of_the_pages(self):
        self.start(NOTION_TOKEN=TOKEN)
        self.state(lambda s: s["area"] == "agenda" and s["advice"] == "ready")
        sizes = {}
        for size in ("medium", "small", "large", "medium"):
            self.app.invoke("main", "show_settings")
            self.app.wait_for("main", "return !!document.querySelector('[data-group=字体大小]')")
            self.app.eval("main", "document.querySelector('[data-group=字体大小] [data-choice=%s]').click();"
                                  " return true" % size)
            self.close_drawer()
            sizes[size] = self.app.eval("main", TEXT_SIZES)
            if SHOTS and size != "medium":
                window = only_window("Tovelin", 5)
                subprocess.run(["import", "-window", window, os.path.join(SHOTS, f"font-{size}.png")], check=True)
        medium = sizes["medium"]
        self.assertGreater(len(medium), 20)
        for size, factor in (("small", 12 / 13), ("large", 14 / 13)):
            off = {key: (medium[key], sizes[size].get(key)) for key in medium
                   if abs(sizes[size].get(key, 0) - medium[key] * factor) > 0.01}
            self.assertEqual(off, {}, size)
        print("text sizes at 中:", sorted(set(medium.values())))


# The computed text size of every element of the page area and title bar that holds text,
# keyed by its place in the document.
TEXT_SIZES = """
const sizes = {};
const all = [...document.querySelectorAll('.mw-titlebar *, .mw-page-area *, .mw-nav *')];
all.forEach((e, i) => {
  if (![...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) return;
  sizes[i + ':' + e.className] = parseFloat(getComputedStyle(e).fontSize);
});
return sizes;
"""


if __name__ == "__main__":
    unittest.main()
