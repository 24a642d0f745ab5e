"""The agenda and the goals board in the running program, against the Notion double and
mock-llm (behind a loopback front that answers the CORS preflight), in a UTC+8 time zone."""

import datetime
import json
import subprocess
import sys
import unittest
import urllib.request
from pathlib import Path
from zoneinfo import ZoneInfo

from notion_double import NotionDouble
from tovelin_driver import Tovelin

HERE = Path(__file__).resolve().parent
ZONE = "Asia/Shanghai"
ANSWER = "先补交逾期的周报（约 30 分钟），再完成今日截止的评审。"
PROMPT_HEAD = "根据以下任务状态，给出今天的工作建议（简洁，2-3句话，估算处理时间）："


class AiPeer:
    """tests/e2e/ai_peer.mjs: mock-llm and its CORS front, both on 127.0.0.1."""

    def __init__(self, answer):
        self.process = subprocess.Popen(["node", str(HERE / "ai_peer.mjs"), answer],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ports = json.loads(self.process.stdout.readline())
        self.front = f"http://127.0.0.1:{ports['front']}"
        self.llm = f"http://127.0.0.1:{ports['llm']}"

    def seen(self):
        with urllib.request.urlopen(self.front + "/__seen", timeout=5) as answer:
            return [json.loads(body) for body in json.load(answer)]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def js(value):
    return json.dumps(value, ensure_ascii=False)


class AgendaAndGoals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        today = datetime.datetime.now(ZoneInfo(ZONE)).date()
        day = lambda offset: (today + datetime.timedelta(days=offset)).isoformat()
        cls.notion = notion = NotionDouble().start()
        site = notion.add_project("官网改版")
        cls.tasks = {
            "overdue": notion.add_task("补交周报", priority="High", due=day(-1), tags=["工作"]),
            "today": notion.add_task("评审设计稿", due=day(0), project=site["id"]),
            "high": notion.add_task("准备发布", priority="High", project=site["id"]),
            "done": notion.add_task("整理邮箱", status=True, tags=["生活"]),
            "later": notion.add_task("读完一本书", priority="Low", due=day(7), tags=["生活"]),
            "shopping": notion.add_task("买菜", priority="Low", tags=["生活"]),
        }
        cls.ai = AiPeer(ANSWER)
        cls.app = Tovelin(env={"TZ": ZONE, "TOVELIN_TEST_NOTION_BASE": notion.base}).start()
        cls.app.invoke("main", "expand_panel")

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()
        cls.ai.stop()
        cls.notion.stop()

    def use_settings(self, ai_endpoint):
        """Stores the settings record and reloads the main window's page so it reads it."""
        record = {"notionToken": self.notion.token, "aiEndpoint": ai_endpoint}
        self.app.eval("main", f"localStorage.setItem('tovelin_settings', {js(json.dumps(record))});"
                              " window.beforeReload = true; setTimeout(() => location.reload(), 0); return true")
        self.app.wait_for("main", "return !window.beforeReload && !!document.querySelector('.agenda')",
                          timeout=20)
        self.app.wait_for("main", "return document.querySelector('[data-metric=overdue]')?.dataset.count === '1'")

    def open_page(self, label, selector):
        self.app.eval("main", f"document.querySelector('nav button[aria-label={js(label)}]').click(); return true")
        self.app.wait_for("main", f"return !!document.querySelector({js(selector)})")

    def page_text(self, selector):
        return self.app.eval("main", f"return [...document.querySelectorAll({js(selector)})]"
                                     ".map((e) => e.textContent)")

    def test_1_agenda_counts_sections_and_advice(self):
        app = self.app
        self.use_settings(self.ai.front + "/v1/chat/completions")
        counts = app.eval("main", "return Object.fromEntries([...document.querySelectorAll('[data-metric]')]"
                                  ".map((e) => [e.dataset.metric, e.dataset.count]))")
        self.assertEqual(counts, {"overdue": "1", "today": "1", "done": "1"})
        self.assertEqual(self.page_text("[data-section=overdue] .agenda-row-name"), ["补交周报"])
        self.assertEqual(self.page_text("[data-section=today] .agenda-row-name"), ["评审设计稿"])
        self.assertEqual(self.page_text("[data-section=high] .agenda-row-name"), ["准备发布"])
        self.assertEqual(self.page_text(".agenda-project-name"), ["收件箱", "官网改版"])

        # Advice is asked for by itself when the agenda is shown with urgent tasks; the tasks
        # may arrive after the first showing, so show it again.
        self.open_page("目标", ".goals")
        self.open_page("日程", ".agenda")
        app.wait_for("main", "return document.querySelector('[data-advice]')?.dataset.advice === 'ready'",
                     timeout=20)
        self.assertEqual(self.page_text(".agenda-advice-text"), [ANSWER])
        request = self.ai.seen()[-1]
        self.assertEqual(list(request), ["model", "messages", "max_tokens", "stream"])
        self.assertEqual(request["messages"][1], {"role": "user", "content": "\n".join([
            PROMPT_HEAD,
            "- [逾期] 补交周报（优先级: High）",
            "- [今日截止] 评审设计稿（优先级: Medium）",
            "- [高优] 准备发布"])})

    def test_2_ticking_sends_the_patch_and_a_failure_puts_it_back(self):
        app, notion = self.app, self.notion
        self.use_settings(self.ai.front + "/v1/chat/completions")
        self.open_page("目标", ".goals [data-task-id]")

        def row(task):
            return f"document.querySelector('.goals [data-task-id={js(task['id'])}]')"

        # Done tasks of the life group are shown, so a ticked row stays in view.
        app.eval("main", "[...document.querySelectorAll('[data-group=__life] .goals-done-toggle')]"
                         ".forEach((b) => b.click()); return true")
        app.wait_for("main", f"return {row(self.tasks['done'])}?.dataset.done === 'true'")

        book = self.tasks["later"]
        path = f"/v1/pages/{book['id']}"
        app.eval("main", f"{row(book)}.querySelector('.goals-check').click(); return true")
        app.wait_for("main", f"return {row(book)}?.dataset.done === 'true'")
        patch = notion.wait_for_requests(1, "PATCH", path)[0]
        self.assertEqual(patch.body, {"properties": {"Status": {"checkbox": True}}})
        self.assertEqual(patch.token, notion.token)
        stored = next(p for p in notion.pages_of("todos") if p["id"] == book["id"])
        self.assertTrue(stored["properties"]["Status"]["checkbox"])

        # A PATCH that Notion refuses: shown done at once, open again when the 500 arrives.
        shopping = self.tasks["shopping"]
        shopping_path = f"/v1/pages/{shopping['id']}"
        notion.fail("PATCH", shopping_path, status=500, delay=1.5)
        app.eval("main", f"{row(shopping)}.querySelector('.goals-check').click(); return true")
        app.wait_for("main", f"return {row(shopping)}?.dataset.done === 'true'")
        notion.wait_for_requests(1, "PATCH", shopping_path)
        app.wait_for("main", f"return {row(shopping)}?.dataset.done === 'false'", timeout=10)
        stored = next(p for p in notion.pages_of("todos") if p["id"] == shopping["id"])
        self.assertFalse(stored["properties"]["Status"]["checkbox"])
        self.assertEqual(notion.violations, [])

    def test_3_an_endpoint_without_cors_fails_with_the_advice_text(self):
        app = self.app
        self.use_settings(self.ai.llm + "/v1/chat/completions")
        self.open_page("目标", ".goals")
        self.open_page("日程", ".agenda")
        app.wait_for("main", "return document.querySelector('[data-advice]')?.dataset.advice === 'ready'",
                     timeout=20)
        self.assertEqual(self.page_text(".agenda-advice-text"), ["获取建议失败，请稍后重试"])


if __name__ == "__main__":
    unittest.main()
