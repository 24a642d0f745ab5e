"""The reports page in the real program against the Notion double: the calendar's report days,
a day's text from every block type, the report document in its frame (which runs no script and
is never held up by the web font) and saving a report larger than one Notion request takes.

Every web request of the pages goes through a proxy on 127.0.0.1 that never answers, so the web
font is asked for but never arrives, and nothing leaves the machine. Set TOVELIN_E2E_SHOTS=/dir to
keep a picture of the document view."""

import datetime
import json
import os
import socket
import subprocess
import tempfile
import threading
import unittest

from notion_double import NotionDouble, paragraph_block
from tovelin_driver import Tovelin, find_windows, only_window, wait_until

TOKEN = "secret_reports_e2e"


class SilentProxy:
    """Accepts connections, records each one's first line and never answers."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.lines = []
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    @property
    def address(self):
        return f"http://127.0.0.1:{self.server.getsockname()[1]}"

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.held.append(connection)
            connection.settimeout(5)
            try:
                self.lines.append(connection.recv(512).split(b"\r\n")[0].decode("latin-1"))
            except OSError:
                pass

    def close(self):
        for connection in self.held:
            connection.close()
        self.server.close()


def local_day(offset=0):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


# The short labels of the page shown in the main window (texts of at most six characters, such
# as a weekday, a figure's label or a column head) and how many lines each takes.
MEASURE_LABELS = """
const lines = {};
for (const element of document.querySelectorAll('.mw-shell *')) {
  for (const node of element.childNodes) {
    const label = node.nodeType === 3 ? node.textContent.trim() : '';
    if (!label || [...label].length > 6) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    if (rects.length === 0) continue;
    lines[label] = Math.max(lines[label] ?? 0, new Set(rects.map((r) => Math.round(r.top))).size);
  }
}
return lines;
"""

# A value typed into a React text area: the native setter, then the input event React listens to.
TYPE_DRAFT = """
const area = document.querySelector('.reports-editor textarea');
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, %s);
area.dispatchEvent(new Event('input', { bubbles: true }));
return area.value.length;
"""

# The report document's frame at the window's current width: its widths, heights, the line
# count of each short label and the smallest text size.
MEASURE_DOCUMENT = """
const frame = document.querySelector('.reports-panel-body iframe');
const doc = frame && frame.contentDocument;
if (!doc || !doc.querySelector('h1')) return null;
// the most lines any one text of the element takes (a figure and its label sit on one
// baseline at different sizes, so their boxes start at different heights)
const lineCount = (element) => {
  let most = 0;
  const walk = doc.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walk.nextNode(); node; node = walk.nextNode()) {
    const range = doc.createRange();
    range.selectNodeContents(node);
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    most = Math.max(most, tops.size);
  }
  return most;
};
const lines = {};
for (const element of doc.querySelectorAll('.eyebrow, h1, h2, .metric, th, .overview td, .callout .hl, footer span')) {
  const label = element.textContent.trim();
  lines[label] = Math.max(lines[label] ?? 0, lineCount(element));
}
// the weekday at the heading's end stands on one line
const heading = doc.querySelector('h1').firstChild;
const weekdayTops = [heading.length - 2, heading.length - 1].map((at) => {
  const range = doc.createRange();
  range.setStart(heading, at);
  range.setEnd(heading, at + 1);
  return Math.round(range.getBoundingClientRect().top);
});
const bars = [...doc.querySelectorAll('.bar')].map((e) => e.getBoundingClientRect().width);
const texts = [...doc.body.querySelectorAll('*')].filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()));
const area = document.querySelector('.mw-page-area');
const panel = document.querySelector('.reports-panel-body');
return { width: doc.documentElement.clientWidth, scroll: doc.documentElement.scrollWidth,
         docHeight: doc.documentElement.scrollHeight, frameHeight: frame.clientHeight,
         panelHeight: panel.clientHeight, panelScroll: panel.scrollHeight,
         pageWidth: area.clientWidth, pageScroll: area.scrollWidth, lines, bars,
         weekdaySplit: weekdayTops[0] !== weekdayTops[1],
         minFont: Math.min(...texts.map((e) => parseFloat(doc.defaultView.getComputedStyle(e).fontSize))) };
"""

CLICK = """
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === %s);
if (!button) return false;
button.click();
return true;
"""


class ReportsPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.notion = NotionDouble(token=TOKEN).start()
        cls.addClassCleanup(cls.notion.stop)
        cls.today = local_day()
        cls.earlier = local_day(-2)
        report = cls.notion.add_report(date=cls.today, content="今日摘要")
        cls.notion.blocks[report["id"]] = [
            paragraph_block("普通段落 **重点** 和 `代码`"),
            paragraph_block("一级标题", "heading_1"),
            paragraph_block("二级标题", "heading_2"),
            paragraph_block("三级标题", "heading_3"),
            paragraph_block("要点一", "bulleted_list_item"),
            paragraph_block("编号一", "numbered_list_item"),
            paragraph_block("已完成", "to_do", checked=True),
            paragraph_block("未完成", "to_do", checked=False),
            {"object": "block", "id": "d1", "type": "divider", "divider": {}},
        ]
        cls.notion.add_report(date=cls.earlier + "T09:30:00.000+08:00", lines=[
            "## 今日完成", "- <img src=x onerror=\"parent.__TOVELIN__.invoke('hide_pet')\">",
            "- <script>parent.__ranFromReport = true</script> & 'quotes'"])
        # Tasks for the document's figures, project table and callout.
        release = cls.notion.add_project("发布 2.0")
        # a long name takes what the project table can give: the heads and bars must keep theirs
        migration = cls.notion.add_project("把旧版数据迁移到新的存储格式并核对每一条记录")
        cls.notion.add_task("核对迁移记录", project=migration["id"])
        cls.notion.add_task("上线 2.0", status=True, project=release["id"], due=cls.today)
        cls.notion.add_task("回归测试", priority="High", project=release["id"])
        cls.notion.add_task("整理收件箱")
        cls.proxy = SilentProxy()
        cls.addClassCleanup(cls.proxy.close)
        cls.shots = os.environ.get("TOVELIN_E2E_SHOTS")
        cls.app = Tovelin(env={
            "NOTION_TOKEN": TOKEN,
            "TOVELIN_TEST_NOTION_BASE": cls.notion.base,
            "https_proxy": cls.proxy.address,
            "http_proxy": cls.proxy.address,
            "no_proxy": "127.0.0.1,localhost",
            # X can read the window's picture only without accelerated compositing.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        cls.addClassCleanup(cls.app.cleanup)
        app = cls.app.start()
        assert app.invoke("main", "expand_panel") == {"ok": None}
        app.wait_for("main", "const nav = document.querySelector('button[aria-label=\"日报\"]');"
                             " if (nav) nav.click(); return !!document.querySelector('.reports-page')", 20)

    def eval(self, script, timeout=20):
        return self.app.eval("main", script, timeout)

    def wait(self, script, timeout=20):
        return self.app.wait_for("main", script, timeout)

    def choose(self, day):
        # A click on the selected day would clear the selection.
        self.eval("const cell = document.querySelector('.reports-day[data-day=\"%s\"]');"
                  " if (!cell.classList.contains('selected')) cell.click(); return true" % day)
        self.wait("return document.querySelector('.reports-panel')?.dataset.day === '%s'"
                  " && !document.querySelector('.reports-panel-body')?.textContent.startsWith('加载中')" % day)

    def show_month_of(self, day):
        # The earlier day may lie in the month before.
        if not self.eval("return !!document.querySelector('.reports-day[data-day=\"%s\"]')" % day):
            self.eval("document.querySelector('button[aria-label=\"上个月\"]').click(); return true")
            self.wait("return !!document.querySelector('.reports-day[data-day=\"%s\"]')" % day)

    def test_1_the_calendar_marks_the_report_days(self):
        days = self.wait("const days = [...document.querySelectorAll('.reports-day.has-report')]"
                         ".map((d) => d.dataset.day); return days.length ? days : null")
        self.assertIn(self.today, days)
        self.assertTrue(self.eval("return !!document.querySelector('.reports-day[data-day=\"%s\"]"
                                  " .reports-dot')" % self.today))
        self.show_month_of(self.earlier)
        self.wait("return !!document.querySelector('.reports-day.has-report[data-day=\"%s\"]')" % self.earlier)
        self.assertFalse(self.eval("return !!document.querySelector('.reports-day[data-day=\"%s\"]"
                                   " .reports-dot')" % local_day(-1)))

    def test_2_a_day_shows_its_text_from_every_block_type(self):
        self.show_month_of(self.today)
        self.choose(self.today)
        shown = self.wait("""
          const view = document.querySelector('.reports-panel-body .report-text');
          if (!view) return null;
          return [...view.children].map((e) => e.tagName + ':' + e.textContent);""")
        self.assertEqual(shown, [
            "P:普通段落 重点 和 代码", "P:# 一级标题", "H2:二级标题", "H3:三级标题", "UL:要点一",
            "P:1. 编号一", "P:[x] 已完成", "P:[ ] 未完成"])
        self.assertEqual(self.eval("return [...document.querySelectorAll('.report-text p:first-child strong,"
                                   " .report-text p:first-child code')].map((e) => e.tagName)"),
                         ["STRONG", "CODE"])
        self.assertEqual(self.eval("return document.querySelector('.reports-recorded')?.textContent"), "已记录")

    def test_3_the_document_renders_in_a_frame_that_runs_no_script(self):
        self.show_month_of(self.today)
        self.choose(self.today)
        self.assertTrue(self.eval(CLICK % json.dumps("Pallix 视图")))
        frame = self.wait("""
          const frame = document.querySelector('.reports-panel-body iframe');
          const doc = frame && frame.contentDocument;
          if (!doc || !doc.querySelector('h1')) return null;
          return { url: doc.URL, sandbox: frame.getAttribute('sandbox'), title: frame.title,
                   heading: doc.querySelector('h1').textContent, lead: doc.querySelector('.lead').textContent,
                   height: doc.body.getBoundingClientRect().height,
                   policy: doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
                   font: getComputedStyle(doc.body).fontFamily, channel: !!doc.defaultView.__TOVELIN__ };""")
        date_text = self.today.replace("-", ".")
        self.assertEqual(frame["url"], "about:srcdoc")
        self.assertEqual(frame["sandbox"], "allow-same-origin")
        self.assertEqual(frame["title"], "Pallix 日报")
        self.assertTrue(frame["heading"].startswith(date_text + " 周"), frame["heading"])
        self.assertIn("script-src 'none'", frame["policy"])
        self.assertIn("Noto Serif SC", frame["font"])
        self.assertGreater(frame["height"], 200)
        self.assertFalse(frame["channel"])
        # The web font was asked for and never answered, and the document is laid out all the same.
        wait_until(lambda: any("fonts.googleapis.com" in line for line in self.proxy.lines), 10)
        self.assertTrue(any(line.startswith("CONNECT fonts.googleapis.com:443") for line in self.proxy.lines),
                        self.proxy.lines)
        self.assertTrue(all("127.0.0.1" not in line for line in self.proxy.lines), self.proxy.lines)
        self.assert_painted()

        # The same frame with a document that holds script: none of it runs, so nothing in the
        # frame can reach the page channel.
        ran = self.eval("""
          const real = document.querySelector('.reports-panel-body iframe');
          const probe = real.cloneNode(false);
          probe.removeAttribute('srcdoc');
          window.__probeRan = false;
          probe.srcdoc = '<p id=p>probe</p><script>parent.__probeRan = true;' +
            'window.webkit.messageHandlers.tovelin.postMessage("{}")</script>' +
            '<img src=x onerror="parent.__probeRan = true">';
          document.body.appendChild(probe);
          for (let i = 0; i < 100 && !probe.contentDocument?.getElementById('p'); i++)
            await new Promise((r) => setTimeout(r, 50));
          await new Promise((r) => setTimeout(r, 500));
          const shown = !!probe.contentDocument?.getElementById('p');
          probe.remove();
          return { shown, ran: window.__probeRan };""")
        self.assertEqual(ran, {"shown": True, "ran": False})

        # Markup in a report's text stays text.
        self.show_month_of(self.earlier)
        self.choose(self.earlier)
        items = self.wait("""
          const doc = document.querySelector('.reports-panel-body iframe')?.contentDocument;
          const items = doc && [...doc.querySelectorAll('li')];
          if (!items || !items.length) return null;
          return { texts: items.map((li) => li.textContent), elements: doc.querySelectorAll('script, img').length };""")
        self.assertEqual(items["elements"], 0)
        self.assertEqual(items["texts"][0], "<img src=x onerror=\"parent.__TOVELIN__.invoke('hide_pet')\">")
        self.assertFalse(self.eval("return window.__ranFromReport === true"))
        self.assertTrue(self.eval(CLICK % json.dumps("普通视图")))

    def assert_painted(self):
        """The frame's visible part on screen holds more than a blank fill."""
        windows = find_windows("Tovelin")
        self.assertEqual(len(windows), 1, windows)
        box = self.eval("""
          const body = document.querySelector('.reports-panel-body').getBoundingClientRect();
          const frame = document.querySelector('.reports-panel-body iframe').getBoundingClientRect();
          const top = Math.max(body.top, frame.top), bottom = Math.min(body.bottom, frame.bottom);
          return [Math.round(frame.left), Math.round(top), Math.round(frame.width), Math.round(bottom - top)];""")
        folder = self.shots or tempfile.mkdtemp(prefix="tovelin-reports-")
        path = os.path.join(folder, "report-document.png")
        subprocess.run(["import", "-window", windows[0], path], check=True)
        x, y, width, height = box
        colours = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                                  "-format", "%k", "info:"], capture_output=True, text=True, check=True)
        self.assertGreater(int(colours.stdout), 20, "the frame's area looks blank")

    def test_5_the_document_reads_at_every_window_width(self):
        self.show_month_of(self.today)
        self.choose(self.today)
        if self.eval("return !document.querySelector('.reports-panel-body iframe')"):
            self.assertTrue(self.eval(CLICK % json.dumps("Pallix 视图")))
        window = only_window("Tovelin", 5)
        try:
            for width in (300, 360, 420):
                subprocess.run(["xdotool", "windowsize", window, str(width), "540"], check=True)
                self.wait("return window.innerWidth === %d" % width)
                # the frame follows its document's height once the new width is laid out
                self.wait("const f = document.querySelector('.reports-panel-body iframe');"
                          " const b = f.contentDocument.body;"
                          " return Math.abs(f.clientHeight - Math.ceil(b.getBoundingClientRect().height)) <= 1")
                seen = self.wait(MEASURE_DOCUMENT)
                with self.subTest(width=width):
                    # no sideways scroll in the document, nor in the page around it
                    self.assertEqual(seen["scroll"], seen["width"], seen)
                    self.assertEqual(seen["pageScroll"], seen["pageWidth"], seen)
                    # the frame is as tall as its document: only the page area scrolls
                    self.assertLessEqual(seen["docHeight"], seen["frameHeight"] + 1, seen)
                    self.assertLessEqual(seen["panelScroll"], seen["panelHeight"] + 1, seen)
                    self.assertLessEqual(max(seen["lines"].values()), 2, seen["lines"])
                    # a short label keeps one line, and the bars a readable length
                    short = {k: v for k, v in seen["lines"].items() if len(k) <= 8}
                    self.assertEqual(set(short.values()), {1}, short)
                    self.assertGreaterEqual(min(seen["bars"]), 40, seen["bars"])
                    self.assertFalse(seen["weekdaySplit"], seen["lines"])
                    broken = {k: v for k, v in self.eval(MEASURE_LABELS).items() if v > 1}
                    self.assertEqual(broken, {}, f"the reports page at {width} px")
                    self.assertGreaterEqual(seen["minFont"], 11, seen)
                print(f"report document at {width} px: frame {seen['width']} px wide, scroll width "
                      f"{seen['scroll']}, longest label {max(seen['lines'].values())} line(s), smallest text "
                      f"{seen['minFont']:.2f} px, bars {seen['bars']}, {seen['lines']}")
                # the other pages' short labels at the same width
                for nav, page in (("日程", "agenda"), ("目标", "goals")):
                    self.eval("document.querySelector('.mw-nav-item[aria-label=%s]').click(); return true" % nav)
                    self.wait("return document.querySelector('.mw-page-area').dataset.page === '%s'" % page)
                    labels = self.eval(MEASURE_LABELS)
                    with self.subTest(width=width, page=page):
                        self.assertEqual({k: v for k, v in labels.items() if v > 1}, {}, labels)
                    if self.shots:
                        subprocess.run(["import", "-window", window,
                                        os.path.join(self.shots, f"{page}-{width}.png")], check=True)
                self.eval("document.querySelector('.mw-nav-item[aria-label=日报]').click(); return true")
                self.wait("return !!document.querySelector('.reports-page')")
                self.show_month_of(self.today)
                self.choose(self.today)
                if self.eval("return !document.querySelector('.reports-panel-body iframe')"):
                    self.assertTrue(self.eval(CLICK % json.dumps("Pallix 视图")))
                self.wait("return !!document.querySelector('.reports-panel-body iframe')")
                if self.shots:
                    self.eval("document.querySelector('.reports-panel').scrollIntoView({block: 'start'}); return true")
                    subprocess.run(["import", "-window", window,
                                    os.path.join(self.shots, f"report-document-{width}.png")], check=True)
        finally:
            subprocess.run(["xdotool", "windowsize", window, "360", "540"], check=True)
            self.wait("return window.innerWidth === 360")

    def test_4_a_long_report_is_saved_as_notion_takes_it(self):
        self.show_month_of(self.today)
        self.choose(self.today)
        lines = [f"第 {n} 行" for n in range(1, 151)]
        lines[74] = "长" * 2500
        self.assertTrue(self.eval(CLICK % json.dumps("写日报")))
        self.wait("return !!document.querySelector('.reports-editor textarea')")
        self.assertEqual(self.eval(TYPE_DRAFT % json.dumps("\n".join(lines))), len("\n".join(lines)))
        before = len(self.notion.requests_to("POST", "/v1/pages"))
        self.assertTrue(self.eval(CLICK % json.dumps("保存")))
        # The day has a report already: the editor says so before a second one is made.
        self.wait("return document.querySelector('[role=alertdialog]')?.dataset.confirm === 'second'")
        self.assertEqual(len(self.notion.requests_to("POST", "/v1/pages")), before)
        self.assertTrue(self.eval(CLICK % json.dumps("仍然保存")))
        self.wait("return !document.querySelector('.reports-editor')", 30)

        created = self.notion.requests_to("POST", "/v1/pages")[before:]
        self.assertEqual(len(created), 1)
        self.assertEqual(created[0].body["properties"]["Date"]["date"]["start"], self.today)
        page_id = [p for p in self.notion.pages_of("reports")
                   if p["created_time"] and p["properties"]["Content"]["rich_text"]
                   and p["properties"]["Content"]["rich_text"][0]["plain_text"].startswith("第 1 行")][0]["id"]
        self.assertEqual(self.notion.violations, [])
        stored = self.notion.blocks[page_id]
        self.assertEqual(len(stored), 150)
        self.assertEqual(["".join(f["plain_text"] for f in b["paragraph"]["rich_text"]) for b in stored], lines)
        self.assertEqual([len(f["plain_text"]) for f in stored[74]["paragraph"]["rich_text"]], [2000, 500])
        # One request takes at most 100 blocks: the rest were appended.
        self.assertEqual(len(created[0].body["children"]), 100)
        appended = self.notion.requests_to("PATCH", f"/v1/blocks/{page_id}/children")
        self.assertEqual([len(r.body["children"]) for r in appended], [50])
        # The day panel follows the reloaded list.
        self.wait("return document.querySelector('.reports-panel')?.dataset.day === '%s'" % self.today)

    def test_6_the_document_prints_on_a4_and_letter(self):
        """Printed by the engine itself (the test host prints the page to a PDF file): one page
        for this day, on white, and a long day over several. Runs last: it replaces the page."""
        self.show_month_of(self.today)
        self.choose(self.today)
        if self.eval("return !document.querySelector('.reports-panel-body iframe')"):
            self.assertTrue(self.eval(CLICK % json.dumps("Pallix 视图")))
        html = self.wait("return document.querySelector('.reports-panel-body iframe')?.srcdoc || null")
        out = self.shots or tempfile.mkdtemp(prefix="tovelin-print-")
        # the document itself as the page, so that what prints is the document alone (the web
        # font never arrives here: the proxy holds it)
        self.eval("document.open(); document.write(%s); document.close(); return true" % json.dumps(html))
        self.wait("return !!document.querySelector('h1') && !!document.querySelector('footer')")
        long_day = ("const column = document.querySelector('.column');"
                    " const blocks = [...document.querySelectorAll('.block')];"
                    " for (let n = 0; n < 8; n++) for (const b of blocks) column.appendChild(b.cloneNode(true));"
                    " return column.querySelectorAll('.block').length")
        for name, prepare in (("usual", None), ("long", long_day)):
            if prepare:
                self.assertGreater(self.eval(prepare), 8)
            for paper in ("a4", "letter"):
                pdf = os.path.join(out, f"report-{name}-{paper}.pdf")
                self.app.print_pdf("main", pdf, paper)
                wait_until(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, 20)
                info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
                pages = int(next(line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")))
                size = next(line for line in info.splitlines() if line.startswith("Page size:"))
                print(f"report, {name} day, on {paper}: {pages} page(s), {size}")
                subprocess.run(["pdftoppm", "-png", "-r", "50", pdf, pdf[:-4]], check=True)
                with self.subTest(day=name, paper=paper):
                    self.assertIn("595" if paper == "a4" else "612", size)
                    if name == "usual":
                        self.assertEqual(pages, 1)
                    else:
                        self.assertGreater(pages, 1)


if __name__ == "__main__":
    unittest.main()
