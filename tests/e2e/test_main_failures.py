"""Every way Notion fails, as the real program tells it, against the Notion double on 127.0.0.1:
an answer that is not JSON, one of another shape and a 429, on the first load and on a
refresh; a refused token that Notion takes again ("重试", then saving the same token); the
notepad and the quick panel with a refused token and with Notion unreachable. Set
TOVELIN_E2E_SHOTS=/dir to keep a dark and a light picture of each new state."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from notion_double import NotionDouble
from tovelin_driver import Tovelin, main_window_shots, only_window, state_when, window_info
from test_token_store import GIVE_TOKEN, STORED_TOKEN

TOKEN = "secret_failures_e2e"
SHOTS = os.environ.get("TOVELIN_E2E_SHOTS")
QUERY = "^/v1/databases/[^/]+/query"
STATE = """
const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
return {
  area: document.querySelector('.mw-page-area')?.dataset.page,
  status: text('.mw-status'),
  notice: text('.mw-notice-title'),
  hint: text('.mw-notice-hint'),
  actions: [...document.querySelectorAll('.mw-notice-actions button')].map((e) => e.textContent.trim()),
  stale: text('[data-testid=stale-note] span'),
  tasks: [...document.querySelectorAll('.agenda-row-name')].map((e) => e.textContent),
  allDone: ['今天的待办已经清空', '任务已清空', '全部完成'].some((t) => document.body.textContent.includes(t)),
};
"""

# Per companion window: its toggle, where it says 未配置 Notion Token, what its body shows (as
# script), its row names and what the body shows once the list answers.
COMPANION_BODIES = {
    "notepad": ("toggle_notepad", ".np-state-title",
                "document.querySelector('.np-body').textContent ||"
                " (document.querySelector('.np-skeleton') ? 'placeholders' : '')",
                ".np-name", "上线 2.0高"),
    "quick": ("toggle_quick_panel", ".qp-error",
              "document.querySelector('.qp-skeleton') ? 'placeholders' :"
              " [...document.querySelectorAll('.qp-state, .qp-name')].map((e) => e.textContent).join(', ')",
              ".qp-name", "上线 2.0"),
}


def click_text(text):
    return ("const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === %s);"
            " if (!b) return false; b.click(); return true") % json.dumps(text)


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class MainWindowFailures(unittest.TestCase):
    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-failures-"))
        self.notion = NotionDouble(token=TOKEN).start()
        self.notion.add_task("上线 2.0", priority="High")
        self.notion.add_task("补交周报", priority="High", tags=["工作"])
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.cleanup()
        self.notion.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, base=None, **env):
        self.app = Tovelin(home=self.home, env={
            "TOVELIN_TEST_NOTION_BASE": base or self.notion.base,
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NOTION_TOKEN": TOKEN,
            **env,
        }).start()
        assert self.app.invoke("main", "expand_panel") == {"ok": None}
        return self.app

    def state(self, wanted, timeout=20):
        return state_when(self.app, "main", STATE, wanted, timeout)

    def main_queries(self):
        # The quick panel and the notepad ask for the open tasks only, with a filter, and their
        # pages may load at any time after the pet's: only the main window's load asks for all.
        return self.notion.requests_to("POST", "/v1/databases/{todos}/query",
                                       where=lambda r: "filter" not in (r.body or {}))

    def queries(self):
        return len(self.main_queries())

    def theme(self, theme):
        self.app.invoke("main", "show_settings")
        self.app.wait_for("main", "return !!document.querySelector('[data-group=主题模式]')")
        self.app.eval("main", "document.querySelector('[data-group=主题模式] [data-choice=%s]').click();"
                              " return true" % theme)
        self.app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")
        self.app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer]')")

    def shots(self, name, themes=("dark", "light")):
        main_window_shots(self.app, SHOTS, self.theme, name, themes)

    def refresh(self):
        self.assertTrue(self.app.eval("main", click_text("刷新")))

    # ---- answers that are not a success ---------------------------------------------------

    def check_first_load(self, inject, name):
        inject()
        self.start()
        seen = self.state(lambda s: s["area"] == "notice")
        self.assertFalse(seen["allDone"])
        self.assertEqual(seen["status"], "Offline")
        self.assertEqual(self.app.eval("pet", "return localStorage.getItem('tovelin_todos')"), None)
        self.shots(f"first-{name}")
        return seen

    def check_refresh(self, inject, name):
        self.start()
        good = self.state(lambda s: s["status"] == "Connected" and s["tasks"])
        snapshot = self.app.eval("pet", "return localStorage.getItem('tovelin_todos')")
        inject()
        self.refresh()
        seen = self.state(lambda s: s["stale"] is not None)
        self.assertEqual((seen["status"], seen["tasks"], seen["allDone"]), ("Offline", good["tasks"], False))
        self.assertEqual(self.app.eval("pet", "return localStorage.getItem('tovelin_todos')"), snapshot)
        self.shots(f"refresh-{name}")
        return seen

    def test_an_answer_that_is_not_json(self):
        inject = lambda: self.notion.answer_raw("POST", QUERY, '{"object": "list", "results": [', times=-1)
        first = self.check_first_load(inject, "malformed")
        self.assertEqual((first["notice"], first["actions"]), ("无法连接 Notion", ["重试"]))
        self.notion.clear_failures()
        self.assertTrue(self.app.eval("main", click_text("重试")))
        self.state(lambda s: s["status"] == "Connected" and s["tasks"])

    def test_an_answer_that_is_not_json_on_a_refresh(self):
        inject = lambda: self.notion.answer_raw("POST", QUERY, "<html>gateway</html>", times=-1)
        seen = self.check_refresh(inject, "malformed")
        self.assertRegex(seen["stale"], r"^无法连接 Notion，显示 \d\d:\d\d 上次同步的数据$")

    def test_an_answer_of_another_shape(self):
        inject = lambda: self.notion.answer_raw("POST", QUERY, '{"object": "list", "results": {"id": 1}}', times=-1)
        first = self.check_first_load(inject, "shape")
        self.assertEqual(first["notice"], "无法连接 Notion")

    def test_an_answer_of_another_shape_on_a_refresh(self):
        inject = lambda: self.notion.answer_raw("POST", QUERY, '{"object": "list"}', times=-1)
        self.check_refresh(inject, "shape")

    def test_a_429_says_when_and_the_retry_waits_for_it(self):
        self.notion.rate_limit("POST", QUERY, retry_after=4, times=-1)
        self.start()
        seen = self.state(lambda s: s["area"] == "notice")
        self.assertEqual((seen["notice"], seen["status"], seen["allDone"]), ("Notion 正在限制请求频率", "Offline", False))
        self.assertRegex(seen["hint"], r"^请在 \d\d:\d\d:\d\d 之后重试$")
        before = self.main_queries()
        sent, limited_at = len(before), before[-1].at
        self.notion.clear_failures()
        # (a load may already wait for the time given: showing the window after a failed load
        # starts one, and "重试" then waits for it)
        self.app.eval("main", click_text("重试"))
        self.state(lambda s: s["status"] == "Connected" and s["tasks"])
        retried = self.main_queries()[sent]
        # the retry went out no earlier than Notion asked: 4 s after its answer
        self.assertGreaterEqual(retried.at - limited_at, 3.5)
        # limited again on a refresh, with a time to wait
        self.notion.rate_limit("POST", QUERY, retry_after=90, times=-1)
        self.refresh()
        stale = self.state(lambda s: s["stale"] is not None)
        self.assertRegex(stale["stale"], r"^Notion 正在限制请求频率，请在 \d\d:\d\d:\d\d 之后重试，显示 \d\d:\d\d 上次同步的数据$")
        self.shots("refresh-limited")

    def test_a_429_without_retry_after(self):
        first = self.check_first_load(lambda: self.notion.rate_limit("POST", QUERY, times=-1), "limited")
        self.assertEqual((first["notice"], first["hint"]), ("Notion 正在限制请求频率", "请稍后重试"))

    def test_a_429_without_retry_after_on_a_refresh(self):
        inject = lambda: self.notion.rate_limit("POST", QUERY, times=-1)
        seen = self.check_refresh(inject, "limited-later")
        self.assertRegex(seen["stale"], r"^Notion 正在限制请求频率，请稍后重试，显示 \d\d:\d\d 上次同步的数据$")

    # ---- a way out ----------------------------------------------------------------------

    def test_a_refused_token_that_notion_takes_again(self):
        self.notion.fail("POST", QUERY, status=401, times=-1,
                         body={"object": "error", "status": 401, "code": "unauthorized", "message": "API token is invalid."})
        self.start()
        seen = self.state(lambda s: s["area"] == "notice")
        self.assertEqual((seen["notice"], seen["actions"], seen["status"]),
                         ("Notion 拒绝了这个 Token", ["打开设置", "重试"], "Offline"))
        self.shots("refused-with-retry")
        # the integration is given access again
        self.notion.clear_failures()
        self.assertTrue(self.app.eval("main", click_text("重试")))
        back = self.state(lambda s: s["status"] == "Connected" and s["tasks"])
        self.assertIn("上线 2.0", back["tasks"])

        # refused again; then saving the settings with the same token loads
        self.notion.fail("POST", QUERY, status=401, times=-1)
        self.refresh()
        self.state(lambda s: s["notice"] == "Notion 拒绝了这个 Token")
        self.notion.clear_failures()
        sent = self.queries()
        self.assertTrue(self.app.eval("main", click_text("打开设置")))
        self.app.wait_for("main", "return !!document.querySelector('.sp-save')")
        self.assertEqual(self.app.eval("main", "return document.querySelector('[aria-label=\"Notion Token\"]').value"), TOKEN)
        self.assertTrue(self.app.eval("main", click_text("保存设置")))
        self.app.wait_for("main", "return document.querySelector('.sp-connection')?.dataset.connected === 'true'")
        self.assertGreater(self.queries(), sent)
        self.app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")
        self.state(lambda s: s["status"] == "Connected" and "上线 2.0" in s["tasks"])

    def test_a_slow_refresh_shows_its_work(self):
        self.start()
        self.state(lambda s: s["status"] == "Connected" and s["tasks"])
        self.notion.delay("POST", QUERY, 4, times=3)
        self.refresh()
        busy = "const b = document.querySelector('.agenda-refresh'); return b.disabled && b.getAttribute('aria-busy') === 'true'"
        self.app.wait_for("main", busy, timeout=3)
        self.shots("refreshing")
        self.app.wait_for("main", "return !document.querySelector('.agenda-refresh').disabled", timeout=20)

    def test_a_slow_first_load_is_neither_connected_nor_offline(self):
        self.notion.delay("POST", QUERY, 5, times=6)
        self.start()
        seen = self.app.eval("main", STATE)
        self.assertEqual((seen["status"], seen["area"]), ("同步中", "placeholders"))
        self.assertEqual(self.app.eval("main", "return document.querySelector('.mw-status').dataset.status"), "syncing")
        self.shots("first-syncing", themes=("dark",))
        self.state(lambda s: s["status"] == "Connected", timeout=30)


class CompanionFailures(unittest.TestCase):
    """The notepad and the quick panel when their list cannot load."""

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-companions-"))
        self.notion = NotionDouble(token=TOKEN).start()
        self.notion.add_task("上线 2.0", priority="High")
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.cleanup()
        self.notion.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, base, token=TOKEN):
        self.app = Tovelin(home=self.home, env={
            "TOVELIN_TEST_NOTION_BASE": base,
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NOTION_TOKEN": token,
        }).start()
        if token:
            # the main window copies the token into the settings the companions read
            self.app.wait_for("main", STORED_TOKEN, timeout=20)
        return self.app

    def shot(self, title, name):
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        time.sleep(0.6)
        g = window_info(only_window(title, 5))
        subprocess.run(["import", "-window", "root", "-crop", f"{g['width']}x{g['height']}+{g['x']}+{g['y']}",
                        os.path.join(SHOTS, f"{name}.png")], check=True)

    def companions_fail(self, case):
        app = self.app
        self.assertEqual(app.invoke("pet", "toggle_notepad"), {"ok": None})
        app.wait_for("notepad", "return document.querySelector('.np-state-title')?.textContent === '便签加载失败'",
                     timeout=20)
        body = app.eval("notepad", "return document.querySelector('.np-body').textContent")
        self.assertNotIn("全部完成", body)
        self.assertEqual(app.eval("notepad", "return document.querySelector('.np-retry')?.textContent"), "重试")
        self.shot("Tovelin Notepad", f"notepad-{case}")
        self.assertEqual(app.invoke("pet", "toggle_notepad"), {"ok": None})
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        app.wait_for("quick", "return document.querySelector('.qp-error')?.textContent === '快捷面板加载失败'",
                     timeout=20)
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})

    def test_a_refused_token_then_notion_takes_it(self):
        self.notion.fail("POST", QUERY, status=401, times=-1)
        self.start(self.notion.base)
        self.companions_fail("refused")
        self.notion.clear_failures()
        app = self.app
        self.assertEqual(app.invoke("pet", "toggle_notepad"), {"ok": None})
        app.wait_for("notepad", "return [...document.querySelectorAll('.np-name')].map((e) => e.textContent)"
                                ".includes('上线 2.0')", timeout=20)
        self.assertEqual(app.invoke("pet", "toggle_notepad"), {"ok": None})
        self.assertEqual(app.invoke("pet", "toggle_quick_panel"), {"ok": None})
        app.wait_for("quick", "return !document.querySelector('.qp-error') && document.body.textContent.includes('上线 2.0')",
                     timeout=20)

    def test_a_token_saved_later_shows_the_placeholders_until_the_list_answers(self):
        app = self.start(self.notion.base, token="")
        for window, (toggle, no_token, _body, _row, _shown) in COMPANION_BODIES.items():
            self.assertEqual(app.invoke("pet", toggle), {"ok": None})
            app.wait_for(window, "return document.querySelector(%s)?.textContent === '未配置 Notion Token'"
                         % json.dumps(no_token), timeout=20)
            self.assertEqual(app.invoke("pet", toggle), {"ok": None})
        app.invoke("main", "show_settings")
        app.wait_for("main", GIVE_TOKEN % json.dumps(TOKEN), timeout=20)
        app.wait_for("main", STORED_TOKEN, timeout=20)
        # the main window's own load after the save is in before the companions' are held
        self.notion.wait_for_requests(1, "POST", "/v1/databases/{todos}/query")
        app.wait_for("main", "return document.querySelector('.sp-connection')?.dataset.connected === 'true'")
        self.notion.delay("POST", QUERY, 3, times=-1)
        for window, (toggle, _no_token, body, row, shown) in COMPANION_BODIES.items():
            with self.subTest(window):
                app.eval(window, """
                  window.bodies = [];
                  new MutationObserver(() => window.bodies.push(%s))
                    .observe(document.body, {subtree: true, childList: true, characterData: true});
                  return true""" % body)
                self.assertEqual(app.invoke("pet", toggle), {"ok": None})
                app.wait_for(window, "return document.querySelector(%s)?.textContent === '上线 2.0'" % json.dumps(row),
                             timeout=20)
                self.assertEqual(app.invoke("pet", toggle), {"ok": None})
                bodies = app.eval(window, "return window.bodies")
                changes = [b for i, b in enumerate(bodies) if i == 0 or bodies[i - 1] != b]
                self.assertEqual(changes, ["placeholders", shown], bodies)

    def test_notion_unreachable(self):
        self.start(f"http://127.0.0.1:{closed_port()}")
        self.companions_fail("unreachable")


if __name__ == "__main__":
    unittest.main()
