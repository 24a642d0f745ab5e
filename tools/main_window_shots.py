#!/usr/bin/env python3
"""Screenshots of the main window as a user sees it: over a light desktop or over a terminal,
under a compositing manager (picom), with records from the Notion double.

  scripts/with-x python3 tools/main_window_shots.py OUT_DIR [--over light|terminal]
      [--binary PATH] [--themes] [--startup SECONDS]

Saves the title bar, the agenda, the drawer and the search (and with --themes every page,
the drawer's top and end and the search in two themes and accents) as PNG files in OUT_DIR.
With --startup it first saves the whole screen every 0.1 s (or as often as it can) for that long from the launch on
(what start-up puts on the desktop), then the screen at once after the first show is asked for
and every 0.1 s after it for a second."""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from notion_double import NotionDouble  # noqa: E402
from tovelin_driver import BINARY, STILL, Tovelin, main_point, only_window, window_info  # noqa: E402

TITLE = "Tovelin"
DESKTOP = """import tkinter as tk
r = tk.Tk(className="Desktop"); r.title("Desktop")
r.geometry("%dx%d+0+0" % (r.winfo_screenwidth(), r.winfo_screenheight()))
r.attributes("-type", "desktop"); r.configure(bg="#e4e9ef"); r.mainloop()"""


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def backdrop(over):
    """The desktop behind the window: a light desktop window, or a terminal listing text."""
    if over == "light":
        desktop = subprocess.Popen([sys.executable, "-c", DESKTOP])
        subprocess.run(["xdotool", "search", "--sync", "--class", "Desktop"], stdout=subprocess.DEVNULL, timeout=60)
        return [desktop]
    # dark, with lines long enough to pass behind the centred window
    terminal = subprocess.Popen(["xterm", "-geometry", "220x70+0+0", "-fa", "Monospace", "-fs", "11",
                                 "-bg", "#1e1e1e", "-fg", "#d0d0d0",
                                 "-e", "bash", "-c", "COLUMNS=220 dpkg -l | tail -70; exec sleep 1d"])
    subprocess.run(["xdotool", "search", "--sync", "--class", "XTerm"], stdout=subprocess.DEVNULL, timeout=60)
    return [terminal]


def compositor():
    process = subprocess.Popen(["picom", "--backend", "xrender", "--config", "/dev/null"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        if '"picom"' in tree:
            break
        time.sleep(0.05)
    return process


def point_of(app, selector):
    return main_point(app, only_window(TITLE, 5), selector)


def click(app, selector):
    x, y = point_of(app, selector)
    xdo("mousemove", "--sync", x, y)
    xdo("click", "1")
    xdo("mousemove", 5, 5)


def shot(app, folder, name, height=None):
    """The screen where the main window is (its top `height` pixels when given)."""
    app.wait_for("main", STILL, timeout=30)
    # two frames later the page has painted what the last change showed
    app.eval("main", "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
    time.sleep(0.5)
    g = window_info(only_window(TITLE, 5))
    # a margin around the window shows what lies behind it
    margin = 24
    box = f"{g['width'] + 2 * margin}x{(height or g['height']) + 2 * margin}+{g['x'] - margin}+{g['y'] - margin}"
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop", box, path], check=True)
    print(path, flush=True)


def screen(folder, name):
    """The whole screen as an X dump (quicker to take than a PNG); see as_png."""
    subprocess.run(["xwd", "-root", "-silent", "-out", os.path.join(folder, name + ".xwd")], check=True)


def as_png(folder):
    for dump in sorted(Path(folder).glob("*.xwd")):
        subprocess.run(["convert", f"xwd:{dump}", str(dump.with_suffix(".png"))], check=True)
        dump.unlink()


def startup(app, folder, seconds):
    """The screen while the program starts, then at its first show."""
    app.launch()
    started = time.monotonic()
    index = 0
    while time.monotonic() - started < seconds:
        screen(folder, f"startup-{index:03d}-{time.monotonic() - started:05.2f}s")
        index += 1
        time.sleep(0.1)
    app.connect(timeout=120)
    app.eval("main", "window.__TOVELIN__.invoke('open_full_panel'); return true")
    asked = time.monotonic()
    for index in range(11):
        screen(folder, f"first-show-{index:02d}-{time.monotonic() - asked:04.2f}s")
        time.sleep(0.1)
    as_png(folder)


def drawer_open(app):
    return app.eval("main", "return !!document.querySelector('[data-testid=settings-drawer]')")


def open_search(app):
    xdo("key", "ctrl+k")
    app.wait_for("main", "return document.activeElement?.classList.contains('mw-search-input')")
    xdo("type", "--delay", "30", "e")
    app.wait_for("main", "return !!document.querySelector('[role=option]')")


def close_search(app):
    xdo("key", "Escape")
    app.wait_for("main", "return !document.querySelector('[data-testid=search-palette]')")


def basic(app, folder, prefix):
    shot(app, folder, f"{prefix}titlebar", height=60)
    shot(app, folder, f"{prefix}agenda")
    app.invoke("main", "show_settings")
    app.wait_for("main", "return !!document.querySelector('[data-testid=settings-drawer] .sp-panel')")
    shot(app, folder, f"{prefix}drawer")
    xdo("key", "Escape")
    app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer]')")
    open_search(app)
    shot(app, folder, f"{prefix}search")
    close_search(app)


def themes(app, folder, prefix):
    for theme, accent in (("dark", "blue"), ("light", "blue"), ("dark", "orange"), ("light", "purple")):
        if not drawer_open(app):
            app.invoke("main", "show_settings")
        app.wait_for("main", "return !!document.querySelector('.sp-panel')")
        click(app, f"[data-group=主题模式] [data-choice={theme}]")
        click(app, f"[data-group=主题色] [data-choice={accent}]")
        app.eval("main", "document.querySelector('.mw-drawer').scrollTop = 0; return true")
        name = f"{prefix}{theme}-{accent}"
        shot(app, folder, f"{name}-drawer")
        app.eval("main", "const d = document.querySelector('.mw-drawer'); d.scrollTop = d.scrollHeight; return true")
        shot(app, folder, f"{name}-drawer-end")
        xdo("key", "Escape")
        app.wait_for("main", "return !document.querySelector('[data-testid=settings-drawer]')")
        shot(app, folder, name)
        for page, label in (("goals", "目标"), ("reports", "日报")):
            click(app, f".mw-nav-item[aria-label={label}]")
            app.wait_for("main", f"return document.querySelector('.mw-page-area').dataset.page === '{page}'")
            shot(app, folder, f"{name}-{page}")
        click(app, ".mw-nav-item[aria-label=日程]")
        open_search(app)
        shot(app, folder, f"{name}-search")
        close_search(app)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--over", choices=("light", "terminal"), default="light")
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--themes", action="store_true", help="also every page in two themes and accents")
    parser.add_argument("--startup", type=float, default=0, help="seconds of start-up to record first")
    args = parser.parse_args()
    for tool in ("picom", "import", "xdotool", "xwd") + (("xterm",) if args.over == "terminal" else ()):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")
    os.makedirs(args.folder, exist_ok=True)
    helpers = [compositor(), *backdrop(args.over)]
    notion = NotionDouble(token="secret_shots").start()
    project = notion.add_project("Balcony garden")
    notion.add_task("Water the ferns", priority="High", project=project["id"])
    notion.add_task("Buy seed trays", status=True)
    notion.add_report(date=time.strftime("%Y-%m-%d"), content="Repotted the fern")
    try:
        env = {"TOVELIN_TEST_NOTION_BASE": notion.base, "NOTION_TOKEN": notion.token}
        app = Tovelin(env=env, binary=args.binary)
        try:
            xdo("mousemove", 5, 5)
            if args.startup > 0:
                startup(app, args.folder, args.startup)
            else:
                app.start(timeout=120)
            app.invoke("main", "expand_panel")
            app.wait_for("main", "return document.querySelector('.mw-status')?.textContent === 'Connected'", timeout=30)
            app.wait_for("main", "return !!document.querySelector('.agenda')", timeout=30)
            prefix = f"{args.over}-"
            basic(app, args.folder, prefix)
            if args.themes:
                themes(app, args.folder, prefix)
        finally:
            app.cleanup()
    finally:
        notion.stop()
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()


if __name__ == "__main__":
    main()
