#!/usr/bin/env python3
"""What peers without bounds cost the running program: a Notion stand-in answering 256 MiB,
an AI endpoint whose stream never ends, sixty SVG bombs beside a window command. For each, the
time, each process's memory peak above what it held before (VmHWM, reset before the probe),
what the native process still holds afterwards, and what the page was told. A watchdog ends the
program when the machine runs short of memory, so a build without the bounds can be measured
too.

Run under an X server: scripts/with-x python3 bench/hostile_peers.py [--binary PATH]"""

import argparse
import datetime
import json
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from bad_requests import Probe, status_kb, x_server  # noqa: E402
from notion_double import NotionDouble  # noqa: E402
from test_hostile_peers import MB, SVG_BOMB, Endless  # noqa: E402
from tovelin_driver import BINARY, Tovelin  # noqa: E402

ADVICE = "return document.querySelector('[data-advice]')?.dataset.advice"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--floor", type=int, default=2500, help="MB of free memory that ends the program")
    parser.add_argument("--ai-seconds", type=int, default=90, help="how long the advice is waited for")
    options = parser.parse_args()

    notion_peer = Endless(b" " * (256 * 1024), 256 * MB, "application/json")
    ai_peer = Endless(b"data: {}\n" * 7000, 1 << 40, "text/event-stream", cors=True)
    notion = NotionDouble().start()
    yesterday = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
    notion.add_task("补交周报", priority="High", due=yesterday, tags=["工作"])
    bomb = Path(tempfile.mkdtemp(prefix="tovelin-bench-svg-")) / "bomb.svg"
    bomb.write_text(SVG_BOMB)
    results = []
    app = Tovelin(binary=options.binary, env={"TOVELIN_TEST_NOTION_BASE": notion_peer.base})
    app.start(timeout=180)
    try:
        time.sleep(3)
        probe = Probe(app, x_server(), options.floor)
        native = app.process.pid

        def notion_answer():
            answer = app.eval("main", "try { return { ok: await window.__TOVELIN__.invoke('fetch_notion',"
                                      " {path: '/v1/users/me', method: 'GET', token: 'secret_x'}) }; }"
                                      " catch (e) { return { error: String(e) }; }", timeout=600)
            told = answer.get("error") or f"answered {len(answer['ok'])} bytes"
            return f"{told[:60]}; the peer sent {notion_peer.sent / MB:.0f} MB"

        def ai_stream():
            record = {"notionToken": notion.token, "aiEndpoint": ai_peer.base + "/v1/chat/completions"}
            app.invoke("main", "expand_panel")
            app.eval("main", f"localStorage.setItem('tovelin_settings', {json.dumps(json.dumps(record))});"
                             " setTimeout(() => location.reload(), 0); return true")
            deadline = time.time() + options.ai_seconds
            state = None
            while time.time() < deadline:
                # A stalled page answers late; the wait counts towards the deadline.
                state = app.eval("main", ADVICE, timeout=600)
                if state == "ready":
                    break
                time.sleep(0.5)
            text = app.eval("main", "return document.querySelector('.agenda-advice, .agenda-advice-text')"
                                    "?.textContent ?? ''", timeout=600)
            return f"advice {state}: {text[:30]!r}; the peer sent {ai_peer.sent / MB:.0f} MB"

        def svg_bombs():
            app.eval("pet", "window.decodes = Promise.all(Array.from({length: 60}, () =>"
                            " window.__TOVELIN__.invoke('plugin:image|from_path', {path: %s})"
                            ".then(() => 'decoded', (e) => String(e).slice(0, 50)))); return true"
                     % json.dumps(str(bomb)))
            began = time.time()
            app.eval("pet", "return await window.__TOVELIN__.invoke('get_screen_bounds')", timeout=600)
            local = time.time() - began
            outcomes = app.eval("pet", "return [...new Set(await window.decodes)]", timeout=600)
            return f"get_screen_bounds beside them {local:.2f} s; decodes: {outcomes}"

        # The Notion stand-in is the program's Notion base; the AI probe reads the agenda from
        # the double through the page (the token passes to it), so it runs against its own copy.
        for title, action in (("a 256 MiB Notion answer", notion_answer),
                              ("60 SVG bombs beside get_screen_bounds", svg_bombs)):
            if app.process.poll() is not None:
                results.append((title, "not run: the program had ended", 0, {}, 0))
                continue
            outcome, seconds, rows = probe.run(action)
            if probe.killed:
                outcome = f"stopped: free memory fell below {options.floor} MB ({outcome})"
            results.append((title, outcome, seconds, rows, status_kb(native, "VmRSS") / 1024))
    finally:
        app.cleanup()

    app = Tovelin(binary=options.binary, env={"TOVELIN_TEST_NOTION_BASE": notion.base})
    app.start(timeout=180)
    try:
        time.sleep(3)
        probe = Probe(app, x_server(), options.floor)
        outcome, seconds, rows = probe.run(ai_stream)
        if probe.killed:
            outcome = f"stopped: free memory fell below {options.floor} MB ({outcome})"
        results.append(("an endless AI stream of empty events", outcome, seconds, rows,
                        status_kb(app.process.pid, "VmRSS") / 1024))
    finally:
        app.cleanup()
        notion.stop()
        notion_peer.close()
        ai_peer.close()

    print(f"binary: {options.binary}")
    for title, outcome, seconds, rows, after in results:
        print(f"\n{title}: {outcome} ({seconds:.1f} s)")
        for process, before, peak in rows.values():
            print(f"  {process:<18} held {before:7.1f} MB, peak +{peak:7.1f} MB")
        print(f"  native process holds {after:.1f} MB afterwards")


if __name__ == "__main__":
    main()
