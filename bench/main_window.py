#!/usr/bin/env python3
"""What the open main window costs, side by side with xpenguins in the same X session.

The same method as bench/pet_idle.py: every process that works for the picture is counted
(the program's own, the X server, the window manager) and xpenguins (eight penguins) is
measured first in the same run as the peer figure. The pet is pinned (seeded, brain idle) and
asleep in every phase (the pointer stays away); the Notion double serves a few tasks, one of
them overdue, so the agenda asks for advice.

Online run: hidden before the first show; the first show (open_full_panel to the window's
pixels on the X server, the first that change and the last within a second; and to the page's
first and second animation frames after it became visible); shown idle on the agenda, the
reports, the goals, with the drawer open and with the search open; key echo in the search, the
goals' search field and the drawer's endpoint field (an X key event from xdotool to the field's
pixels on the X server showing the new value, read by build/bench/bench_pixel_watch: a page's
animation frame fires before WebKit's compositor has rasterised it, and through a software
rasteriser that can take longer than the rest of the frame); the agenda streaming an advice
from a slow loopback endpoint (CPU and key echo);
hidden again. Offline run (no token): hidden, shown with its notice, with the drawer.
Each CPU figure is the shown phase minus the hidden one of the same run. Memory (PSS of the
program's processes) hidden, after the first show, after the tour of every page, the drawer
and the search, hidden again, and every --every seconds over --minutes open on --page.

Run under an X server:
  scripts/with-x python3 bench/main_window.py [--span 20] [--minutes 10] [--binary PATH]
--minutes 0 skips the long memory run. xpenguins comes from the Debian package of that name."""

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
from pet_idle import display_processes, measure, memory_sample, program_groups, rollup_kib, show  # noqa: E402
from pet_idle import ASLEEP, xpenguins_phase  # noqa: E402
from tovelin_driver import BINARY, Tovelin, only_window, wait_until  # noqa: E402

PAGES = {"agenda": "日程", "reports": "日报", "goals": "目标"}
NOW = "performance.timeOrigin + performance.now()"
TOKEN_FIELD = "input[aria-label=Notion\\ Token]"
WATCH = HERE.parent / "build" / "bench" / "bench_pixel_watch"


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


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


def open_search(app):
    xdo("key", "ctrl+k")
    app.wait_for("main", "return document.activeElement?.classList.contains('mw-search-input')")
    still(app)


class PixelWatch:
    """The X server's pixels of a rectangle of `window` (0: the screen), watched for `ms`."""

    def __init__(self, window, rect, ms):
        self.process = subprocess.Popen([str(WATCH), str(window), *(str(int(v)) for v in rect), str(ms)],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            self.process.kill()
            raise RuntimeError(f"{WATCH} could not read the pixels of {window} at {rect}")

    def changes_after(self, since):
        """Milliseconds after `since` (time.monotonic()) of each change seen after it."""
        times = [float(line.split()[1]) for line in self.process.stdout if line.startswith("changed")]
        self.process.wait()
        return [(t - since) * 1000 for t in times if t > since]


def first_show(app):
    """Milliseconds from open_full_panel to the first and the last change of the pixels where
    the window shows (the middle of the screen) within a second, then to the page's first and
    second animation frames once it is visible."""
    width, height = map(int, subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                            text=True, check=True).stdout.split())
    watch = PixelWatch(0, (width // 2 - 80, height // 2 - 100, 160, 200), 1000)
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


def show_show(label, shown):
    pixels = "none changed" if shown["pixels"] is None else \
        f"first change {shown['pixels'][0]:.0f} ms, last {shown['pixels'][1]:.0f} ms"
    frames = shown["frames"]
    print(f"{label}: pixels {pixels}; the page visible after {frames[0]:.0f} ms, first frame"
          f" {frames[1]:.0f} ms, second frame {frames[2]:.0f} ms", flush=True)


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


def key_echo(app, window, keys=8):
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
        watch = PixelWatch(window, rect, 600)
        sent_at = time.time() * 1000
        sent = time.monotonic()
        xdo("key", "a")
        seen = app.wait_for("main", f"return window.__echo.length > {index} && window.__echo[{index}]",
                            timeout=60, interval=0.01)
        changes = watch.changes_after(sent)
        times.append((seen["input"] - sent_at, seen["painted"] - sent_at, changes[-1] if changes else float("inf")))
        time.sleep(0.1)
    painted = [t[2] for t in times]
    return {"median": statistics.median(painted), "max": max(painted),
            "input median": statistics.median(t[0] for t in times),
            "frame median": statistics.median(t[1] for t in times)}


def show_echo(label, echo):
    print(f"key echo, {label}: median {echo['median']:.0f} ms, max {echo['max']:.0f} ms"
          f" (input event after {echo['input median']:.0f} ms, its second frame after"
          f" {echo['frame median']:.0f} ms)", flush=True)


def focus_field(app, selector):
    app.eval("main", f"const e = document.querySelector({json.dumps(selector)}); e.focus(); e.select?.(); return true")
    app.wait_for("main", f"return document.activeElement === document.querySelector({json.dumps(selector)})")


def pet_asleep(app, started):
    """Waits for the pet's sleep (the pointer stays away), so each phase finds it alike."""
    try:
        app.wait_for("pet", ASLEEP, timeout=max(5.0, started + 150 - time.monotonic()), interval=1)
    except AssertionError:
        print("  (the pet did not fall asleep; the hidden and shown phases may differ by its roaming)", flush=True)
    time.sleep(3)


class Run:
    def __init__(self, app, server, manager, span):
        self.app = app
        self.span = span
        self.groups = program_groups(app, server, manager)
        self.mine = [p for name, pids in self.groups.items() if name not in ("X server", "window manager")
                     for p in pids]
        self.hidden = None

    def memory(self, label):
        pss, line = memory_sample(self.app.pids(), self.app.process.pid)
        print(f"memory, {label}: {line}", flush=True)
        return pss

    def cpu(self, label):
        figures = measure(self.groups, self.span)
        show(label, figures)
        if self.hidden is not None:
            print(f"  {label} minus hidden: {figures['total'] - self.hidden['total']:+.2f} % of one core", flush=True)
        return figures

    def hide(self):
        self.app.invoke("main", "window_close")
        wait_until(lambda: not self.app.eval("main", "return !document.hidden") or None, 10)
        time.sleep(3)


def online_run(args, server, manager, penguins):
    notion = NotionDouble(token="secret_bench").start()
    project = notion.add_project("官网改版")
    today = time.strftime("%Y-%m-%d")
    yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
    notion.add_task("补交周报", priority="High", due=yesterday)
    notion.add_task("评审设计稿", due=today, project=project["id"])
    notion.add_task("读完一本书", priority="Low")
    notion.add_report(date=today, content="整理了设计稿")
    advice = SlowAdvice(args.stream)
    env = {"TOVELIN_TEST_NOTION_BASE": notion.base}
    try:
        with Tovelin(env=env, binary=args.binary, pet={"seed": 7, "holdBrain": True}) as app:
            started = time.monotonic()
            record = {"notionToken": notion.token, "aiEndpoint": advice.url}
            app.eval("main", f"localStorage.setItem('tovelin_settings', {json.dumps(json.dumps(record))});"
                             " window.beforeReload = true; setTimeout(() => location.reload(), 0); return true")
            app.wait_for("main", "return !window.beforeReload && document.querySelector('.mw-status')?.textContent"
                                 " === 'Connected' && !!document.querySelector('.agenda')", timeout=30)
            pet_asleep(app, started)
            run = Run(app, server, manager, args.span)
            run.memory("hidden, before the first show")
            run.hidden = run.cpu("online, hidden before the first show")
            show_show("first show", first_show(app))
            window = only_window("Tovelin", 5)
            still(app)
            run.memory("after the first show")
            results = {"agenda": run.cpu("shown, agenda")}
            open_search(app)
            show_echo("search palette, idle", key_echo(app, window))
            close_overlays(app)
            open_page(app, "reports")
            results["reports"] = run.cpu("shown, reports")
            open_page(app, "goals")
            results["goals"] = run.cpu("shown, goals")
            focus_field(app, ".goals input[aria-label=搜索任务]")
            show_echo("goals search field, idle", key_echo(app, window))
            app.eval("main", "document.activeElement.blur(); return true")
            open_drawer(app)
            results["drawer"] = run.cpu("shown, drawer open")
            focus_field(app, TOKEN_FIELD)
            still(app)
            results["drawer, field focused"] = run.cpu("shown, drawer open, Notion Token focused")
            focus_field(app, "input[aria-label=API\\ 端点]")
            show_echo("drawer endpoint field, idle", key_echo(app, window))
            close_overlays(app)
            open_search(app)
            results["search"] = run.cpu("shown, search open")
            close_overlays(app)
            run.memory("after every page, the drawer and the search")
            # back on the agenda the advice is asked for and streams from the slow endpoint
            app.eval("main", "document.querySelector('.mw-nav-item[aria-label=日程]').click(); return true")
            app.wait_for("main", "return document.querySelector('[data-advice]')?.dataset.advice === 'loading'",
                         timeout=20)
            time.sleep(1)
            streaming = run.cpu("shown, agenda streaming an advice")
            open_search(app)
            show_echo("search palette, while the advice streams", key_echo(app, window))
            close_overlays(app)
            streamed = app.eval("main", "return document.querySelector('[data-advice]')?.dataset.advice")
            print(f"  (the advice was still streaming at the end: {streamed == 'loading'})", flush=True)
            run.hide()
            again = run.cpu("hidden again")
            print(f"  hidden again minus hidden before: {again['total'] - run.hidden['total']:+.2f} % of one core")
            run.memory("hidden again")
            show_show("second show", first_show(app))
            for name, figures in {**results, "streaming": streaming}.items():
                print(f"ratio {name} minus hidden / xpenguins: "
                      f"{(figures['total'] - run.hidden['total']) / max(penguins['total'], 0.01):.2f}", flush=True)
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
    while True:
        at = time.monotonic() - started
        pss = run.memory(f"open on {args.page} for {at:.0f} s")
        # PSS shares the libraries' pages with every other process that maps them, so it moves
        # when another program starts or ends; the web processes' own memory does not.
        anon = sum(rollup_kib(pid).get("Pss_Anon", 0) for pid in run.groups["web processes"]) / 1024
        if at >= 120 and at_two is None:
            at_two = (pss, anon)
        if at >= args.minutes * 60:
            break
        time.sleep(min(args.every, max(1.0, args.minutes * 60 - at)))
    if at_two is not None:
        print(f"memory from 2 min to {args.minutes:g} min open on {args.page}: {pss - at_two[0]:+.1f} MiB"
              f" (web processes' anonymous memory {anon - at_two[1]:+.1f} MiB;"
              f" load average {os.getloadavg()[0]:.2f})", flush=True)


def offline_run(args, server, manager):
    with Tovelin(binary=args.binary, pet={"seed": 7, "holdBrain": True}) as app:
        started = time.monotonic()
        app.wait_for("main", "return !!document.querySelector('.mw-placeholders, .mw-notice')", timeout=30)
        pet_asleep(app, started)
        run = Run(app, server, manager, args.span)
        run.hidden = run.cpu("offline, hidden")
        first_show(app)
        still(app)
        run.cpu("offline, shown (no token: the notice)")
        open_drawer(app)
        run.cpu("offline, shown, drawer open")
        focus_field(app, TOKEN_FIELD)
        still(app)
        run.cpu("offline, shown, drawer open, Notion Token focused")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--span", type=float, default=20.0, help="seconds measured per phase")
    parser.add_argument("--stream", type=float, default=60.0, help="seconds the advice streams")
    parser.add_argument("--minutes", type=float, default=10.0, help="minutes open for the memory run; 0 skips it")
    parser.add_argument("--every", type=float, default=60.0, help="seconds between memory samples")
    parser.add_argument("--page", default="agenda", choices=[*PAGES, "drawer"], help="what stays open")
    parser.add_argument("--binary", default=BINARY)
    args = parser.parse_args()
    if not shutil.which("xpenguins"):
        sys.exit("xpenguins is missing: apt-get install xpenguins")
    server, manager = display_processes()
    if not server:
        sys.exit("no X server found for DISPLAY " + os.environ.get("DISPLAY", ""))
    subprocess.run(["xdotool", "mousemove", "5", "5"], check=False)
    print(f"load average at the start: {' '.join(f'{v:.2f}' for v in os.getloadavg())}", flush=True)
    penguins = xpenguins_phase(args.span, server, manager)
    online_run(args, server, manager, penguins)
    offline_run(args, server, manager)
    print(f"load average at the end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}", flush=True)


if __name__ == "__main__":
    main()
