#!/usr/bin/env python3
"""Memory of the shipped program over a long run with the pet roaming.

The shipped binary (build/src/tovelin: no control socket, no page hooks, nothing that keeps
records for tests) runs in an X session of its own (Xvfb, openbox, picom) with private
folders. Every 20 s the pointer crosses the pet and goes away again, which the sleep cycle
counts as a move, so the pet stays awake and roams; nothing else drives it. Every --every
seconds a row: the PSS of all its processes, the anonymous memory (heap, JS) of each kind of
process, how often the pet's window was seen to move since the last row (a look every 5 s),
the JavaScript collections since the last row and the live JavaScript heap after the latest
(JavaScriptCore's own GC log, JSC_logGC, which the web process writes to the program's standard
error; --no-gc-log leaves it off), and the load average. At the end the spread of each figure from --from minutes on, and the
web process's trend and the live heap's (least-squares lines through those rows, MiB a minute):
the page's garbage piles up between collections and goes at one, so what the web process holds
swings; a leak shows as a live heap that climbs from collection to collection.

The test host is no stand-in for this: its page hooks keep what tests read back, so a long
run on it grows where the program does not.

  python3 bench/roaming_memory.py [--minutes 60] [--every 300] [--from 5] [--binary PATH]
      [--nudge 20] [--display N] [--no-compositor] [--env NAME=VALUE]"""

import argparse
import re
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xsession import SHIPPED, Shipped, XSession, load_average, memory_sample, wanted_displays  # noqa: E402

TITLE = "Tovelin Pet"
# A collection's START line has the heap's size and kind; its "=> N kb, p=" (what it kept) ends
# that line or, for one that marked beside the page, a later line of the same heap.
STARTED = re.compile(r"\[GC<(0x[0-9a-f]+)>: START \S+ ([0-9.]+)kb => (\w+),")
ENDED = re.compile(r"\[GC<(0x[0-9a-f]+)>: .*=> ([0-9.]+)kb, p=")


class Collections:
    """The collections JavaScriptCore logs, read as the log grows. The pages' heap is the one
    that holds the most: the program's other heaps are small and short-lived."""

    def __init__(self, path):
        self.path, self.offset, self.heaps, self.counted, self.open = path, 0, {}, 0, {}

    def read(self):
        try:
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                text = log.read()
        except OSError:
            return
        text = text[:text.rfind(b"\n") + 1]
        self.offset += len(text)
        for line in text.decode(errors="replace").splitlines():
            started = STARTED.match(line)
            if started:
                self.open[started[1]] = (started[3], float(started[2]) / 1024)
            ended = ENDED.match(line)
            if ended and ended[1] in self.open:
                kind, before = self.open.pop(ended[1])
                self.heaps.setdefault(ended[1], []).append((kind, before, float(ended[2]) / 1024))

    def pages(self):
        return max(self.heaps.values(), key=lambda runs: max(after for _, _, after in runs), default=[])

    def since_last(self):
        """Collections of the pages' heap since the last call, and the live heap after the latest."""
        self.read()
        runs = self.pages()
        fresh, self.counted = len(runs) - self.counted, len(runs)
        return fresh, runs[-1][2] if runs else None


def nudge(session, window):
    """The pointer onto the pet, a step inside it, then far from it."""
    where = session.geometry(window)
    if not where:
        return None
    x, y, w, h = where
    session.run("xdotool", "mousemove", x + w // 2, y + h // 2)
    time.sleep(0.2)
    session.run("xdotool", "mousemove", x + w // 2 + 12, y + h // 2 + 12)
    time.sleep(0.2)
    width = int(session.run("xdotool", "getdisplaygeometry").stdout.split()[0])
    session.run("xdotool", "mousemove", 5 if x > width // 2 else width - 5, 5)
    return where


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--every", type=float, default=300.0, help="seconds between rows")
    parser.add_argument("--from", dest="start", type=float, default=5.0,
                        help="minute from which the spread is reported")
    parser.add_argument("--nudge", type=float, default=20.0, help="seconds between pointer moves; 0: none (the pet falls asleep)")
    parser.add_argument("--binary", default=SHIPPED)
    parser.add_argument("--display", help="display number (default: the first free from :90)")
    parser.add_argument("--no-compositor", action="store_true")
    parser.add_argument("--no-gc-log", action="store_true", help="no JavaScriptCore GC log")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    args = parser.parse_args()

    home = Path(tempfile.mkdtemp(prefix="tovelin-roaming-memory-"))
    env = {**({} if args.no_gc_log else {"JSC_logGC": "1"}), **dict(item.split("=", 1) for item in args.env)}
    rows = []
    try:
        with XSession(wanted_displays(args.display, 1)[0], compositor=not args.no_compositor) as session, \
                Shipped(session, args.binary, home, env=env) as program:
            print(f"{args.binary} on {session.name}{' under picom' if session.picom else ''}; "
                  + (f"the pointer crosses the pet every {args.nudge:g} s" if args.nudge > 0 else "the pointer left alone"),
                  flush=True)
            collections = Collections(home / "program.log")
            print("| minute | PSS MiB | anon MiB: all | UI | web | network | JS collections | JS heap after, MiB |"
                  " moved (looks) | load |", flush=True)
            print("|---|---|---|---|---|---|---|---|---|---|", flush=True)
            started = time.monotonic()
            next_nudge = started + 5 if args.nudge > 0 else float("inf")
            next_row = started
            window, last, looks, moves = None, None, 0, 0
            while True:
                now = time.monotonic()
                if program.process.poll() is not None:
                    raise SystemExit(f"the program exited with {program.process.returncode}")
                window = window or session.window(TITLE)
                if window:
                    where = session.geometry(window)
                    if where:
                        looks += 1
                        moves += last is not None and where[:2] != last[:2]
                        last = where
                    if now >= next_nudge:
                        nudge(session, window)
                        next_nudge += args.nudge
                if now >= next_row:
                    minute = (now - started) / 60
                    pss, anon, _ = memory_sample(program.pids(), program.process.pid)
                    fresh, live = collections.since_last()
                    rows.append((minute, pss, anon, live))
                    print(f"| {minute:.1f} | {pss:.1f} | {sum(anon.values()):.1f} | {anon.get('UI', 0):.1f} | {anon.get('web', 0):.1f} |"
                          f" {anon.get('network', 0):.1f} | {fresh} | {'—' if live is None else f'{live:.1f}'} |"
                          f" {moves} of {looks} | {load_average():.2f} |", flush=True)
                    looks = moves = 0
                    if minute >= args.minutes:
                        break
                    next_row += args.every
                time.sleep(max(0.0, min(5.0, next_row - time.monotonic(), next_nudge - time.monotonic())))
    finally:
        shutil.rmtree(home, ignore_errors=True)

    late = [r for r in rows if r[0] >= args.start - 0.01]
    if len(late) >= 2:
        def trend(points):
            if len(points) < 2:
                return "—"
            mx, my = sum(x for x, _ in points) / len(points), sum(y for _, y in points) / len(points)
            slope = sum((x - mx) * (y - my) for x, y in points) / max(1e-9, sum((x - mx) ** 2 for x, _ in points))
            return f"{slope:+.2f} MiB a minute"

        def spread(values):
            return f"{min(values):.1f}–{max(values):.1f} MiB (spread {max(values) - min(values):.1f})"
        print(f"from minute {late[0][0]:.0f} to {late[-1][0]:.0f}: PSS {spread([r[1] for r in late])};"
              f" all anon {spread([sum(r[2].values()) for r in late])};"
              f" web anon {spread([r[2].get('web', 0) for r in late])};"
              f" UI anon {spread([r[2].get('UI', 0) for r in late])}; web anon trend {trend([(r[0], r[2].get('web', 0)) for r in late])}",
              flush=True)
        runs = collections.pages()
        print(f"JavaScript collections of the pages' heap: {len(runs)} in the run"
              + (f", live heap after them {runs[0][2]:.1f} … {runs[-1][2]:.1f} MiB (lowest {min(r[2] for r in runs):.1f},"
                 f" highest {max(r[2] for r in runs):.1f}), heap before them up to {max(r[1] for r in runs):.1f} MiB;"
                 f" live heap trend {trend([(r[0], r[3]) for r in late if r[3] is not None])}" if runs else ""), flush=True)


if __name__ == "__main__":
    main()
