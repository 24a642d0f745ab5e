#!/usr/bin/env python3
"""What the open main window costs, beside xpenguins over the same spans, builds side by side.

The same method as bench/pet_idle.py: each build runs in an X session of its own (Xvfb,
openbox, picom unless --no-compositor) and xpenguins (eight penguins) in another, all at the
same time, every CPU span of every build and of xpenguins taken together, the builds taking
turns at the sessions from run to run. A build's figure is every process of the program plus
its X server (the window manager and the compositor printed beside, never counted), with the
1-min load average at the span's start and end. The pet is hidden (hide_pet) before the first
phase, so no phase carries the pet's own cost and "shown minus hidden" is the main window's
alone; the Notion double serves a few tasks, one of them overdue, so the agenda asks for advice.

Online run: hidden before the first show; the first show (open_full_panel to the window's
pixels on the X server, the first that change and the last within a second; and to the page's
first and second animation frames after it became visible); shown idle on the agenda, the
reports, the goals, with the drawer open and with the search open; key echo in the search, the
goals' search field and the drawer's endpoint field (an X key event from xdotool to the field's
pixels on the X server showing the new value, read by build/bench/bench_pixel_watch: a page's
animation frame fires before WebKit's compositor has rasterised it, and through a software
rasteriser that can take longer than the rest of the frame); the agenda streaming an advice
from a slow loopback endpoint (CPU and key echo); hidden again. Offline run (no token): hidden,
shown with its notice, with the drawer. Each shown figure is also given minus the hidden one of
the same run. Memory (PSS of the program's processes) hidden, after the first show, after the
tour of every page, the drawer and the search, hidden again, and every --every seconds over
--minutes open on --page (nothing drives the program meanwhile).

  python3 bench/main_window.py [--build NAME=PATH ...] [--runs 1] [--span 20] [--minutes 0]
      [--displays 281,282,283] [--no-compositor]
xpenguins comes from the Debian package of that name."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from notion_double import NotionDouble  # noqa: E402
from pet_idle import breakdown, program_meter, say, total  # noqa: E402
from tovelin_driver import BINARY, Tovelin, wait_until  # noqa: E402
from xsession import Anchor, Spans, XSession, builds_from, loads, memory_sample, rollup_kib  # noqa: E402
from xsession import wanted_displays  # noqa: E402

PAGES = {"agenda": "日程", "reports": "日报", "goals": "目标"}
NOW = "performance.timeOrigin + performance.now()"
TOKEN_FIELD = "input[aria-label=Notion\\ Token]"
WATCH = HERE.parent / "build" / "bench" / "bench_pixel_watch"


def xdo(session, *args):
    session.run("xdotool", *args, check=True)


def only_window(session, title, timeout=5):
    """Id of the one X window named `title` in the session (the tray icon, an XEmbed plug that
    carries the program's name too, left out)."""
    def named():
        ids = session.run("xdotool", "search", "--name", f"^{title}$").stdout.split()
        ids = [i for i in ids if "_XEMBED_INFO(" not in session.run("xprop", "-id", i, "_XEMBED_INFO").stdout]
        return ids if len(ids) == 1 else None

    found = wait_until(named, timeout)
    assert found and len(found) == 1, f"{title}: {found}"
    return found[0]


class SlowAdvice:
    """An OpenAI-compatible endpoint on 127.0.0.1 that streams one short piece every 200 ms
    for `seconds`, answering the CORS preflight as a user's endpoint must."""

    def __init__(self, seconds):
        self.seconds = seconds
        bench = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Access-Control-Allow-Methods", "POST, OPTIONS")

            def do_OPTIONS(self):
                self.send_response(204)
                self.cors()
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                self.send_response(200)
                self.cors()
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                end = time.monotonic() + bench.seconds
                try:
                    while time.monotonic() < end:
                        piece = {"choices": [{"delta": {"content": "先做逾期的任务。"}}]}
                        self.wfile.write(b"data: " + json.dumps(piece).encode() + b"\n\n")
                        self.wfile.flush()
                        time.sleep(0.2)
                    self.wfile.write(b"data: [DONE]\n\n")
                except OSError:
                    pass
                self.close_connection = True

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/v1/chat/completions"

    def stop(self):
        self.server.shutdown()


def still(app):
    """Waits until no finite animation runs in the main page (entry animations, fades)."""
    app.wait_for("main", "return document.getAnimations().every(a => a.playState !== 'running'"
                         " || a.effect.getComputedTiming().iterations === Infinity)", timeout=30)
    time.sleep(1)


def open_page(app, page):
    app.eval("main", f"document.querySelector('.mw-nav-item[aria-label={PAGES[page]}]').click(); return true")
    app.wait_for("main", f"return document.querySelector('.mw-page-area')?.dataset.page === '{page}'")
    still(app)


def close_overlays(app):
    app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")
    app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")
    app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer], [data-testid=search-palette]')")


def open_drawer(app):
    app.invoke("main", "show_settings")
    app.wait_for("main", "return !!document.querySelector('[data-testid=settings-drawer] .sp-panel')")
    still(app)


def open_search(app, session):
    xdo(session, "key", "ctrl+k")
    app.wait_for("main", "return document.activeElement?.classList.contains('mw-search-input')")
    still(app)


class PixelWatch:
    """The X server's pixels of a rectangle of `window` (0: the screen), watched for `ms`."""

    def __init__(self, session, window, rect, ms):
        self.process = subprocess.Popen([str(WATCH), str(window), *(str(int(v)) for v in rect), str(ms)],
                                        stdout=subprocess.PIPE, text=True, env=session.env)
        if self.process.stdout.readline().strip() != "ready":
            self.process.kill()
            raise RuntimeError(f"{WATCH} could not read the pixels of {window} at {rect}")

    def changes_after(self, since):
        """Milliseconds after `since` (time.monotonic()) of each change seen after it."""
        times = [float(line.split()[1]) for line in self.process.stdout if line.startswith("changed")]
        self.process.wait()
        return [(t - since) * 1000 for t in times if t > since]


def first_show(app, session):
    """Milliseconds from open_full_panel to the first and the last change of the pixels where
    the window shows (the middle of the screen) within a second, then to the page's first and
    second animation frames once it is visible."""
    width, height = map(int, session.run("xdotool", "getdisplaygeometry", check=True).stdout.split())
    watch = PixelWatch(session, 0, (width // 2 - 80, height // 2 - 100, 160, 200), 1000)
    asked = time.monotonic()
    app.eval("main", f"""
        window.__shown = null;
        const t0 = {NOW};
        const frames = (visible) => requestAnimationFrame(() => {{
          const first = {NOW};
          requestAnimationFrame(() => {{ window.__shown = [visible - t0, first - t0, {NOW} - t0]; }});
        }});
        if (document.hidden) {{
          const seen = () => {{
            if (document.hidden) return;
            document.removeEventListener('visibilitychange', seen);
            frames({NOW});
          }};
          document.addEventListener('visibilitychange', seen);
        }} else frames(t0);
        window.__TOVELIN__.invoke('open_full_panel');
        return true""")
    frames = app.wait_for("main", "return window.__shown", timeout=30, interval=0.02)
    pixels = watch.changes_after(asked)
    return {"pixels": (pixels[0], pixels[-1]) if pixels else None, "frames": frames}


def install_echo_probe(app):
    app.eval("main", f"""
        if (!window.__echo) {{
          window.__echo = [];
          document.addEventListener('input', (event) => {{
            const input = {NOW};
            const value = event.target.value;
            requestAnimationFrame(() => requestAnimationFrame(() =>
              window.__echo.push({{ input, painted: {NOW}, value }})));
          }}, true);
        }}
        window.__echo.length = 0;
        return true""")


def key_echo(app, session, window, keys=8):
    """Milliseconds from each X key event to the last change of the focused field's pixels
    within 600 ms (a blinking caret turns later than that), and to its input event and the
    second animation frame after it."""
    install_echo_probe(app)
    # the pixels watched are the field's on the screen
    app.eval("main", "document.activeElement.scrollIntoView({block: 'nearest'}); return true")
    still(app)
    times = []
    for index in range(keys):
        rect = app.eval("main", "const b = document.activeElement.getBoundingClientRect();"
                                " const x = Math.max(0, b.x), y = Math.max(0, b.y);"
                                " return [x, y, Math.min(innerWidth, b.right) - x, Math.min(innerHeight, b.bottom) - y]")
        watch = PixelWatch(session, window, rect, 600)
        sent_at = time.time() * 1000
        sent = time.monotonic()
        xdo(session, "key", "a")
        seen = app.wait_for("main", f"return window.__echo.length > {index} && window.__echo[{index}]",
                            timeout=60, interval=0.01)
        changes = watch.changes_after(sent)
        times.append((seen["input"] - sent_at, seen["painted"] - sent_at, changes[-1] if changes else float("inf")))
        time.sleep(0.1)
    painted = [t[2] for t in times]
    return {"median": statistics.median(painted), "max": max(painted),
            "input median": statistics.median(t[0] for t in times),
            "frame median": statistics.median(t[1] for t in times)}


def focus_field(app, selector):
    app.eval("main", f"const e = document.querySelector({json.dumps(selector)}); e.focus(); e.select?.(); return true")
    app.wait_for("main", f"return document.activeElement === document.querySelector({json.dumps(selector)})")


class Run:
    """One start of one build: its phases lined up with the other builds' by `spans`; what it
    measured goes to `results` under the run's number."""

    def __init__(self, args, number, name, app, session, spans, results):
        self.args, self.number, self.name = args, number, name
        self.app, self.session, self.spans, self.results = app, session, spans, results
        self.meter = program_meter(app, session)
        self.hidden = None

    def note(self, label, value, load, kind="cpu"):
        cell = self.results.setdefault(kind, {}).setdefault(label, {}).setdefault(self.name, {})
        cell[self.number] = (value, load)

    def memory(self, label):
        pss, _, line = memory_sample(self.app.pids(), self.app.process.pid)
        say(f"run {self.number}, {self.name}, memory, {label}: {line}")
        return pss

    def cpu(self, label):
        (figures, load), (anchor, _) = self.spans.span(self.meter, self.args.span)
        mine = total(figures)
        minus = "" if self.hidden is None else f"; minus hidden {mine - self.hidden:+.2f}"
        say(f"run {self.number}, {self.name}, {label}: {mine:.2f} % ({loads(load)}{minus}; {breakdown(figures)})"
            f" | xpenguins {total(anchor):.2f} %")
        self.note(label, mine if self.hidden is None else mine - self.hidden, load)
        self.results.setdefault("anchor", {}).setdefault(label, {})[self.number] = total(anchor)
        return mine

    def shown(self, label, shown):
        pixels = "none changed" if shown["pixels"] is None else \
            f"first change {shown['pixels'][0]:.0f} ms, last {shown['pixels'][1]:.0f} ms"
        frames = shown["frames"]
        say(f"run {self.number}, {self.name}, {label}: pixels {pixels}; the page visible after {frames[0]:.0f} ms,"
            f" first frame {frames[1]:.0f} ms, second frame {frames[2]:.0f} ms (load {os.getloadavg()[0]:.1f})")
        if shown["pixels"]:
            self.note(label, shown["pixels"][1], os.getloadavg()[0], "ms")

    def echo(self, label, window):
        echo = key_echo(self.app, self.session, window)
        say(f"run {self.number}, {self.name}, key echo, {label}: median {echo['median']:.0f} ms, max {echo['max']:.0f} ms"
            f" (input event after {echo['input median']:.0f} ms, its second frame after"
            f" {echo['frame median']:.0f} ms; load {os.getloadavg()[0]:.1f})")
        self.note(f"key echo, {label}", echo["median"], os.getloadavg()[0], "ms")

    def hide(self):
        self.app.invoke("main", "window_close")
        wait_until(lambda: not self.app.eval("main", "return !document.hidden") or None, 10)
        time.sleep(3)


def hide_pet(app):
    """The pet out of the way: no phase carries its cost, whatever it would be doing."""
    app.invoke("pet", "hide_pet")
    app.wait_for("pet", "return document.visibilityState === 'hidden'", timeout=10)
    time.sleep(5)


def online_run(args, number, build, session, spans, results):
    name, binary = build
    notion = NotionDouble(token="secret_bench").start()
    project = notion.add_project("官网改版")
    today = time.strftime("%Y-%m-%d")
    yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
    notion.add_task("补交周报", priority="High", due=yesterday)
    notion.add_task("评审设计稿", due=today, project=project["id"])
    notion.add_task("读完一本书", priority="Low")
    notion.add_report(date=today, content="整理了设计稿")
    advice = SlowAdvice(args.stream)
    env = {"TOVELIN_TEST_NOTION_BASE": notion.base, "DISPLAY": session.name}
    try:
        with Tovelin(env=env, binary=binary, pet={"seed": 7, "holdBrain": True}) as app:
            record = {"notionToken": notion.token, "aiEndpoint": advice.url}
            app.eval("main", f"localStorage.setItem('tovelin_settings', {json.dumps(json.dumps(record))});"
                             " window.beforeReload = true; setTimeout(() => location.reload(), 0); return true")
            app.wait_for("main", "return !window.beforeReload && document.querySelector('.mw-status')?.textContent"
                                 " === 'Connected' && !!document.querySelector('.agenda')", timeout=30)
            hide_pet(app)
            run = Run(args, number, name, app, session, spans, results)
            run.memory("hidden, before the first show")
            run.hidden = run.cpu("online, hidden before the first show")
            run.shown("first show", first_show(app, session))
            window = only_window(session, "Tovelin", 5)
            still(app)
            run.memory("after the first show")
            run.cpu("shown, agenda")
            open_search(app, session)
            run.echo("search palette, idle", window)
            close_overlays(app)
            open_page(app, "reports")
            run.cpu("shown, reports")
            open_page(app, "goals")
            run.cpu("shown, goals")
            focus_field(app, ".goals input[aria-label=搜索任务]")
            run.echo("goals search field, idle", window)
            app.eval("main", "document.activeElement.blur(); return true")
            open_drawer(app)
            run.cpu("shown, drawer open")
            focus_field(app, TOKEN_FIELD)
            still(app)
            run.cpu("shown, drawer open, Notion Token focused")
            focus_field(app, "input[aria-label=API\\ 端点]")
            run.echo("drawer endpoint field, idle", window)
            close_overlays(app)
            open_search(app, session)
            run.cpu("shown, search open")
            close_overlays(app)
            run.memory("after every page, the drawer and the search")
            # back on the agenda the advice is asked for and streams from the slow endpoint
            app.eval("main", "document.querySelector('.mw-nav-item[aria-label=日程]').click(); return true")
            app.wait_for("main", "return document.querySelector('[data-advice]')?.dataset.advice === 'loading'",
                         timeout=20)
            time.sleep(1)
            run.cpu("shown, agenda streaming an advice")
            open_search(app, session)
            run.echo("search palette, while the advice streams", window)
            close_overlays(app)
            streamed = app.eval("main", "return document.querySelector('[data-advice]')?.dataset.advice")
            say(f"  ({name}: the advice was still streaming at the end: {streamed == 'loading'})")
            run.hide()
            run.cpu("hidden again")
            run.memory("hidden again")
            run.shown("second show", first_show(app, session))
            if args.minutes > 0:
                long_memory(app, run, args)
    finally:
        advice.stop()
        notion.stop()


def long_memory(app, run, args):
    if args.page in PAGES:
        open_page(app, args.page)
    elif args.page == "drawer":
        open_drawer(app)
    started = time.monotonic()
    at_two = None
    web = [p for p in app.pids() if p != app.process.pid and "WebKitWebProces" in Path(f"/proc/{p}/comm").read_text()]
    while True:
        at = time.monotonic() - started
        pss = run.memory(f"open on {args.page} for {at:.0f} s (load {os.getloadavg()[0]:.1f})")
        # PSS shares the libraries' pages with every other process that maps them, so it moves
        # when another program starts or ends; the web processes' own memory does not.
        anon = sum(rollup_kib(pid).get("Pss_Anon", 0) for pid in web) / 1024
        if at >= 120 and at_two is None:
            at_two = (pss, anon)
        if at >= args.minutes * 60:
            break
        time.sleep(min(args.every, max(1.0, args.minutes * 60 - at)))
    if at_two is not None:
        say(f"run {run.number}, {run.name}: memory from 2 min to {args.minutes:g} min open on {args.page}:"
            f" {pss - at_two[0]:+.1f} MiB (web processes' anonymous memory {anon - at_two[1]:+.1f} MiB;"
            f" load average {os.getloadavg()[0]:.2f})")


def offline_run(args, number, build, session, spans, results):
    name, binary = build
    with Tovelin(env={"DISPLAY": session.name}, binary=binary, pet={"seed": 7, "holdBrain": True}) as app:
        app.wait_for("main", "return !!document.querySelector('.mw-placeholders, .mw-notice')", timeout=30)
        hide_pet(app)
        run = Run(args, number, name, app, session, spans, results)
        run.hidden = run.cpu("offline, hidden")
        first_show(app, session)
        still(app)
        run.cpu("offline, shown (no token: the notice)")
        open_drawer(app)
        run.cpu("offline, shown, drawer open")
        focus_field(app, TOKEN_FIELD)
        still(app)
        run.cpu("offline, shown, drawer open, Notion Token focused")


def tables(args, builds, results):
    names = [b[0] for b in builds]
    print(f"\n% of one core: each build's processes plus its X server ({args.span:g} s spans taken together);"
          f" a shown phase minus the hidden one of its run; xpenguins plus its X server; load at start→end")
    anchors = results.get("anchor", {})
    for label, cells in results.get("cpu", {}).items():
        print(f"\n{label}\n| run | " + " | ".join(names) + " | xpenguins |\n" + "|---" * (len(names) + 2) + "|")
        for run in range(1, args.runs + 1):
            row = [f"{cells[n][run][0]:.1f} ({loads(cells[n][run][1])})" if run in cells.get(n, {}) else "—"
                   for n in names]
            anchor = anchors.get(label, {}).get(run)
            print(f"| {run} | " + " | ".join(row) + f" | {'—' if anchor is None else f'{anchor:.1f}'} |")
    print("\nmilliseconds (first show: the last pixel change within a second; key echo: median), load beside")
    for label, cells in results.get("ms", {}).items():
        row = []
        for n in names:
            values = sorted(cells.get(n, {}).values())
            row.append(", ".join(f"{v:.0f} (load {load:.1f})" for v, load in values) or "—")
        print(f"| {label} | " + " | ".join(row) + " |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", default=[], metavar="NAME=PATH",
                        help="a test host to measure; repeat to set builds side by side")
    parser.add_argument("--runs", type=int, default=1, help="starts of each build (each an online and an offline run)")
    parser.add_argument("--span", type=float, default=20.0, help="seconds measured per phase")
    parser.add_argument("--stream", type=float, default=60.0, help="seconds the advice streams")
    parser.add_argument("--minutes", type=float, default=0.0, help="minutes open for the memory run; 0 skips it")
    parser.add_argument("--every", type=float, default=60.0, help="seconds between memory samples")
    parser.add_argument("--page", default="agenda", choices=[*PAGES, "drawer"], help="what stays open")
    parser.add_argument("--displays", help="display numbers, one per build and one for xpenguins")
    parser.add_argument("--no-compositor", action="store_true", help="no picom in the sessions")
    args = parser.parse_args()
    if not shutil.which("xpenguins"):
        sys.exit("xpenguins is missing: apt-get install xpenguins")
    if not WATCH.exists():
        sys.exit(f"{WATCH} is missing: build the benchmarks (cmake --build build)")
    builds = builds_from(args.build, BINARY)
    numbers = wanted_displays(args.displays, len(builds) + 1)
    sessions = [XSession(n, compositor=not args.no_compositor) for n in numbers]
    results = {}
    try:
        for session in sessions:
            session.__enter__()
        print(f"builds: {', '.join(f'{n} = {p}' for n, p in builds)}; sessions {', '.join(s.name for s in sessions[:-1])},"
              f" xpenguins on {sessions[-1].name}; {'no compositor' if args.no_compositor else 'picom'};"
              f" load average at the start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}", flush=True)
        with Anchor(sessions[-1]) as anchor:
            for number in range(1, args.runs + 1):
                turn = (number - 1) % len(builds)
                order = builds[turn:] + builds[:turn]
                spans = Spans(len(order), anchor)
                errors = []

                def worker(build, session):
                    try:
                        online_run(args, number, build, session, spans, results)
                        offline_run(args, number, build, session, spans, results)
                    except BaseException as error:  # the other builds must not wait for this one
                        errors.append((build[0], error))
                        spans.abort()

                threads = [threading.Thread(target=worker, args=pair) for pair in zip(order, sessions)]
                for thread in threads:
                    thread.start()
                    time.sleep(1)
                for thread in threads:
                    thread.join()
                for name, error in errors:
                    if not isinstance(error, threading.BrokenBarrierError):
                        raise RuntimeError(f"run {number}, {name}: {error!r}") from error
    finally:
        for session in sessions:
            session.__exit__()
    tables(args, builds, results)
    print(f"load average at the end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}", flush=True)


if __name__ == "__main__":
    main()
