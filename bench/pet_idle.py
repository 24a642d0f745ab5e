#!/usr/bin/env python3
"""Idle cost of the pet, beside xpenguins over the same spans, builds side by side.

Each build runs in an X session of its own (Xvfb, openbox, picom unless --no-compositor) and
xpenguins (eight penguins) in another, all at the same time: every span of every build and of
xpenguins starts and ends together, so a change of the machine's load falls on all of them.
From run to run the builds swap sessions and starting order (they take turns). A build's
figure is the CPU of every process of the program (UI, web, network) plus its X server, the
same processes in every phase and mode; the window manager and the compositor are printed
beside, never counted. xpenguins counts itself plus its X server. Every figure has the
1-min load average beside it, at the span's start and end.

Phases of one start of the program: for each mode of --mode, roaming (the pointer kept away;
awake), and with --still the pet locked in place; then, once the sleep cycle has put it to
sleep (about 75 s after start), asleep in each mode; then hidden (hide_pet) in each mode.
"standard minus off" comes from the phases of the same start. An awake phase in which the sleep
cycle put the pet to sleep (with many modes, about 75 s after start) is marked asleep and left
out of the spreads and differences. With --windows, plain windows
(one idle Tk process per session opens them in a grid) stand on every session's desktop.
--seed N (default 7) pins the pet's randomness and keeps its brain idle, so two builds roam
alike; --seed -1 leaves it free.

Memory over a long run is bench/roaming_memory.py's: it measures the shipped program.

  python3 bench/pet_idle.py [--build NAME=PATH ...] [--runs 3] [--span 30] [--mode off,standard]
      [--windows 0,20] [--still] [--displays 281,282,283] [--no-compositor] [--env NAME=VALUE]
e.g. python3 bench/pet_idle.py --build before=/tmp/old/tovelin_test_host \\
       --build after=build/tests/tovelin_test_host --runs 3"""

import argparse
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from tovelin_driver import BINARY, Tovelin  # noqa: E402
from xsession import Anchor, Meter, Spans, XSession, builds_from, comm, loads, memory_sample  # noqa: E402
from xsession import proc_bytes, wanted_displays  # noqa: E402

ASLEEP = "return document.querySelector('.pet-window')?.dataset.drawing === 'asleep'"
COUNTED = ("UI process", "web processes", "other helpers", "X server")
print_lock = threading.Lock()


def say(line):
    with print_lock:
        print(line, flush=True)


def program_meter(app, session):
    """The program's processes and its X server, counted; the window manager and the
    compositor beside."""
    ui = app.process.pid

    def web():
        return [p for p in app.pids() if comm(p).startswith("WebKitWebProces")]

    def helpers():
        return [p for p in app.pids() if p != ui and not comm(p).startswith("WebKitWebProces")]

    return Meter({"UI process": lambda: [ui], "web processes": web, "other helpers": helpers,
                  "X server": lambda: [session.server.pid], **session.side_processes()})


def total(figures):
    """The counted processes' figure; xpenguins' is all of its group."""
    return sum(value for name, value in figures.items() if name in COUNTED or name == "xpenguins")


def breakdown(figures):
    counted = ", ".join(f"{name} {figures[name]:.2f}" for name in COUNTED)
    beside = ", ".join(f"{name} {value:.2f}" for name, value in figures.items() if name not in COUNTED)
    return f"{counted}; beside: {beside}" if beside else counted


def wakeups(pids):
    """Context switches so far of every live thread of the processes, by thread id."""
    counts = {}
    for pid in pids:
        try:
            tasks = list(Path(f"/proc/{pid}/task").iterdir())
        except OSError:
            continue
        for task in tasks:
            lines = proc_bytes(f"{pid}/task/{task.name}", "status").decode(errors="replace").splitlines()
            switches = [int(line.split()[-1]) for line in lines if "ctxt_switches:" in line]
            if switches:
                counts[int(task.name)] = sum(switches)
    return counts


def switches_since(before, after):
    """Switches in the span of the threads alive at its end: one that exited takes its count
    with it, one born in the span counts from 0 (also one reusing an exited thread's id)."""
    return sum(count - before.get(tid, 0) if count >= before.get(tid, 0) else count
               for tid, count in after.items())


PLAIN_WINDOWS = ("import sys, tkinter as tk\n"
                 "root = tk.Tk(className='PlainWindows'); root.withdraw()\n"
                 "for i in range(int(sys.argv[1])):\n"
                 "    w = tk.Toplevel(root); w.title('Plain window %d' % i)\n"
                 "    w.geometry('300x200+%d+%d' % (20 + (i % 10) * 150, 40 + (i // 10 % 10) * 90))\n"
                 "    tk.Frame(w, bg='#3a6ea5').pack(fill='both', expand=True)\n"
                 "root.mainloop()\n")


class PlainWindows:
    """`count` plain top-level windows of another application, listed by the window manager."""

    def __init__(self, session, count):
        self.session, self.count, self.process = session, count, None

    def listed(self):
        return self.session.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout.count("0x")

    def __enter__(self):
        if self.count:
            before = self.listed()
            self.process = subprocess.Popen([sys.executable, "-c", PLAIN_WINDOWS, str(self.count)],
                                            env=self.session.env)
            deadline = time.monotonic() + 60
            while self.listed() < before + self.count:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"the window manager never listed {self.count} windows")
                time.sleep(0.2)
        return self

    def __exit__(self, *exc):
        if self.process:
            self.process.terminate()
            self.process.wait()
            time.sleep(1)


def set_mode(app, mode):
    if mode == getattr(app, "bench_mode", "off"):
        return
    app.emit("set-window-interaction-mode", mode, to="pet")
    app.wait_dataset("pet", ".pet-window", windowInteraction="false" if mode == "off" else "true")
    app.bench_mode = mode
    time.sleep(1)


def one_start(args, run, build, session, spans, results):
    """One start of `build` on `session`, its phases lined up with the other builds'."""
    name, binary = build
    pins = None if args.seed < 0 else {"seed": args.seed, "holdBrain": True}
    env = {**dict(item.split("=", 1) for item in args.env), "DISPLAY": session.name}
    session.pointer_away()
    with Tovelin(env=env, binary=binary, pet=pins) as app:
        started = time.monotonic()
        time.sleep(max(0.0, started + 10 - time.monotonic()))
        meter = program_meter(app, session)
        app.bench_mode = "off" if app.dataset("pet", ".pet-window").get("windowInteraction") == "false" else None
        pss, _, _ = memory_sample(app.pids(), app.process.pid)
        say(f"run {run}, {name} on {session.name}: PSS {pss:.1f} MiB after start-up")

        def phase(label):
            seen = len(app.pet_states()) if pins and label.startswith("roaming") else None
            first = (app.pet_physics() or {}).get("state", "?") if seen is not None else ""
            switches = {n: wakeups(p()) for n, p in (("UI", lambda: [app.process.pid]),
                                                    ("X", lambda: [session.server.pid]))}
            awake = label.startswith(("roaming", "still"))
            drawn = [app.dataset("pet", ".pet-window").get("drawing")] if awake else []
            t0 = time.monotonic()
            (figures, load), (anchor, anchor_load) = spans.span(meter, args.span)
            wall = time.monotonic() - t0
            if awake:
                drawn.append(app.dataset("pet", ".pet-window").get("drawing"))
            # the sleep cycle may put the pet to sleep in a later mode's awake phase: that span
            # is not what its label says
            slept = "asleep" in drawn
            rates = {n: switches_since(switches[n], wakeups([app.process.pid] if n == "UI" else [session.server.pid]))
                     / wall for n in switches}
            mine = total(figures)
            results.setdefault(label, {}).setdefault(name, []).append((run, mine, load))
            if slept:
                results[label].setdefault("asleep", set()).add((name, run))
            results[label].setdefault("xpenguins", {})[run] = (total(anchor), anchor_load)
            say(f"run {run}, {name}, {label}{' (the pet was asleep)' if slept else ''}: {mine:.2f} %"
                f" ({loads(load)}; {breakdown(figures)};"
                f" switches/s UI {rates['UI']:.0f}, X {rates['X']:.0f}) | xpenguins {total(anchor):.2f} %"
                f" (xpenguins {anchor['xpenguins']:.2f}, X server {anchor['X server']:.2f})")
            if seen is not None:
                # how the pet moved is most of what roaming costs: a run that ran or jumped more
                # costs more in any mode
                say(f"    {name} states: " + " ".join([first] + [st["state"] for st in app.pet_states(seen)]))

        for mode in args.modes:
            set_mode(app, mode)
            phase(f"roaming, mode {mode}")
            if args.still:
                # locked, the pet stays awake where it is: what this costs over mode off is the
                # window interaction alone, without the roaming's spread
                app.emit("toggle-lock", to="pet")
                time.sleep(2)
                phase(f"still, mode {mode}")
                app.emit("toggle-lock", to="pet")
        try:
            app.wait_for("pet", ASLEEP, timeout=max(5.0, started + 120 - time.monotonic()), interval=1)
        except AssertionError:
            say(f"  ({name}: the pet did not fall asleep)")
        for mode in args.modes:
            set_mode(app, mode)
            phase(f"asleep, mode {mode}")
        app.invoke("pet", "hide_pet")
        time.sleep(2)
        for mode in args.modes:
            set_mode(app, mode)
            phase(f"hidden, mode {mode}")
        pss, _, _ = memory_sample(app.pids(), app.process.pid)
        say(f"run {run}, {name}: PSS {pss:.1f} MiB at the end of the run")


def run_all(args, builds, sessions, anchor_session, count, results):
    with Anchor(anchor_session) as anchor:
        for run in range(1, args.runs + 1):
            # the builds take turns: another session and another starting order each run
            turn = (run - 1) % len(builds)
            order = builds[turn:] + builds[:turn]
            spans = Spans(len(order), anchor)
            errors = []

            def worker(build, session):
                try:
                    one_start(args, run, build, session, spans, results)
                except BaseException as error:  # the other builds must not wait for this one
                    errors.append((build[0], error))
                    spans.abort()

            threads = []
            for build, session in zip(order, sessions):
                threads.append(threading.Thread(target=worker, args=(build, session)))
                threads[-1].start()
                time.sleep(1)
            for thread in threads:
                thread.join()
            for name, error in errors:
                if not isinstance(error, threading.BrokenBarrierError):
                    raise RuntimeError(f"run {run}, {name}: {error!r}") from error


def table(args, builds, count, results):
    names = [b[0] for b in builds]
    print(f"\n% of one core: each build's processes plus its X server, xpenguins plus its X server,"
          f" {args.span:g} s spans taken together; {args.windows and f'{count} plain windows; ' or ''}"
          f"1-min load average at the span's start→end")
    for label, cells in results.items():
        print(f"\n{label}\n| run | " + " | ".join(names) + " | xpenguins |")
        print("|---" * (len(names) + 2) + "|")
        for run in range(1, args.runs + 1):
            row = []
            for name in names:
                found = [(v, load) for r, v, load in cells.get(name, []) if r == run]
                slept = " asleep" if (name, run) in cells.get("asleep", ()) else ""
                row.append(f"{found[0][0]:.1f} ({loads(found[0][1])}){slept}" if found else "—")
            anchor = cells.get("xpenguins", {}).get(run)
            row.append(f"{anchor[0]:.1f}" if anchor else "—")
            print(f"| {run} | " + " | ".join(row) + " |")
        spread = []
        for name in names:
            values = sorted(v for r, v, _ in cells.get(name, []) if (name, r) not in cells.get("asleep", ()))
            spread.append(f"{values[0]:.1f}–{values[-1]:.1f}" if values else "—")
        anchors = sorted(v for v, _ in cells.get("xpenguins", {}).values())
        spread.append(f"{anchors[0]:.1f}–{anchors[-1]:.1f}" if anchors else "—")
        print("| lowest–highest | " + " | ".join(spread) + " |")
    for kind in ("roaming", "still", "asleep", "hidden"):
        off = results.get(f"{kind}, mode off")
        for mode in (m for m in args.modes if m != "off"):
            on = results.get(f"{kind}, mode {mode}")
            if not (off and on):
                continue
            for name in names:
                slept = off.get("asleep", set()) | on.get("asleep", set())
                base = {r: v for r, v, _ in off.get(name, []) if (name, r) not in slept}
                gaps = [f"{v - base[r]:+.1f}" for r, v, _ in on.get(name, []) if r in base and (name, r) not in slept]
                print(f"{name}: {kind}, {mode} minus off, same start, run by run: {', '.join(gaps)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", default=[], metavar="NAME=PATH",
                        help="a test host to measure; repeat to set builds side by side")
    parser.add_argument("--runs", type=int, default=3, help="starts of each build")
    parser.add_argument("--span", type=float, default=30.0, help="seconds measured per phase")
    parser.add_argument("--mode", default="off", help="window-interaction modes, e.g. off,standard")
    parser.add_argument("--windows", help="numbers of plain windows to open, e.g. 0,20,100")
    parser.add_argument("--still", action="store_true", help="also measure the pet awake and locked in place")
    parser.add_argument("--seed", type=int, default=7, help="pin the pet (seeded, brain idle); -1: free")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    parser.add_argument("--displays", help="display numbers, one per build and one for xpenguins")
    parser.add_argument("--no-compositor", action="store_true", help="no picom in the sessions")
    args = parser.parse_args()
    if not shutil.which("xpenguins"):
        sys.exit("xpenguins is missing: apt-get install xpenguins")
    args.modes = args.mode.split(",")
    builds = builds_from(args.build, BINARY)
    numbers = wanted_displays(args.displays, len(builds) + 1)
    sessions = [XSession(n, compositor=not args.no_compositor) for n in numbers]
    for session in sessions:
        session.__enter__()
    try:
        print(f"builds: {', '.join(f'{n} = {p}' for n, p in builds)}; sessions {', '.join(s.name for s in sessions[:-1])},"
              f" xpenguins on {sessions[-1].name}; {'picom' if not args.no_compositor else 'no compositor'}", flush=True)
        for count in [int(n) for n in (args.windows or "0").split(",")]:
            results = {}
            with PlainWindows(sessions[-1], count):
                windows = [PlainWindows(s, count) for s in sessions[:-1]]
                for w in windows:
                    w.__enter__()
                try:
                    run_all(args, builds, sessions[:-1], sessions[-1], count, results)
                finally:
                    for w in windows:
                        w.__exit__()
            table(args, builds, count, results)
    finally:
        for session in sessions:
            session.__exit__()


if __name__ == "__main__":
    main()
