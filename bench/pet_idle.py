#!/usr/bin/env python3
"""Idle cost of the pet, side by side with xpenguins in the same X session.

Every process that works for the picture is counted: the program's own (UI and WebKit
helpers), the X server and the window manager. First xpenguins (eight penguins) runs alone,
then the program: roaming (the pointer kept away, awake), asleep (the sleep cycle's sleep,
about 75 s after the pointer last moved) and hidden (hide_pet). Each phase is measured over
the same span and the program's figures are printed as a ratio to xpenguins'. Memory (PSS of
the program's processes) after start-up, every two minutes and at the end.

Run under an X server:
  scripts/with-x python3 bench/pet_idle.py [--minutes 10] [--span 30] [--binary PATH]

With --mode and --windows it measures window interaction instead: for each number of plain
windows (one idle Tk process opens them in a grid) and each window-interaction mode, --runs
starts of the program, each measured roaming and with the pet hidden (and asleep with
--asleep, awake but locked in place with --still); then one table per phase, windows by mode,
with the CPU of the program's processes
plus the X server and the load average beside it:
  scripts/with-x python3 bench/pet_idle.py --mode off,standard --windows 0,20,100 --runs 3 --seed 7
Extra environment for the program: --env NAME=VALUE (repeatable), e.g. to compare settings.
Two builds side by side under the same load: --build NAME=PATH (repeatable); the builds take
turns run by run like the modes, and the table gets one column per build and mode (without
--mode and --windows: mode off, no windows).
How much the pet roams in one span is up to its randomness (it may stand, or sleep, for
most of it); --seed N pins the pet's randomness and keeps its brain idle, so runs of two builds
roam alike and their figures compare. The roaming line then names the engine's states."""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from tovelin_driver import BINARY, Tovelin  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
ASLEEP = "return document.querySelector('.pet-window')?.dataset.drawing === 'asleep'"


def proc_text(pid, name):
    try:
        return Path(f"/proc/{pid}/{name}").read_bytes()
    except OSError:
        return b""


def display_processes():
    """The X server and the window manager of $DISPLAY."""
    display = os.environ["DISPLAY"].encode()
    server = manager = None
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        pid = int(entry.name)
        args = proc_text(pid, "cmdline").split(b"\0")
        name = Path(args[0].decode(errors="replace")).name if args and args[0] else ""
        if name in ("Xvfb", "Xorg", "X") and display in args:
            server = pid
        elif name == "openbox" and b"DISPLAY=" + display + b"\0" in proc_text(pid, "environ") + b"\0":
            manager = pid
    return server, manager


def cpu_ticks(pid):
    try:
        fields = proc_text(pid, "stat").decode().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (IndexError, ValueError):
        return 0


def comm(pid):
    return proc_text(pid, "comm").decode(errors="replace").strip() or "?"


def cpu_over(groups, seconds):
    """Per group of pids: percent of one core used over the span."""
    before = {name: sum(cpu_ticks(p) for p in pids) for name, pids in groups.items()}
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    return {name: 100.0 * (sum(cpu_ticks(p) for p in pids) - before[name]) / TICK / wall
            for name, pids in groups.items()}


def rollup_kib(pid):
    values = {}
    for line in proc_text(pid, "smaps_rollup").decode(errors="replace").splitlines()[1:]:
        key, _, value = line.partition(":")
        if value.split():
            values[key] = int(value.split()[0])
    return values


def kind(pid, ui):
    if pid == ui:
        return "UI"
    name = comm(pid)
    for prefix, short in (("WebKitWebProces", "web"), ("WebKitNetworkPr", "network")):
        if name.startswith(prefix):
            return short
    return name


def memory_sample(pids, ui):
    """Total PSS in MiB, and a line with it and, per process, PSS and its anonymous part
    (heap, JS), each process read once."""
    parts = []
    total = 0
    for pid in pids:
        values = rollup_kib(pid)
        if values:
            total += values.get("Pss", 0)
            parts.append(f"{kind(pid, ui)} {values.get('Pss', 0) / 1024:.1f}"
                         f" (anon {values.get('Pss_Anon', 0) / 1024:.1f})")
    return total / 1024, f"PSS {total / 1024:.1f} MiB: " + ", ".join(parts)


def wakeups(pids):
    """Context switches so far of every live thread of the processes, by thread id."""
    counts = {}
    for pid in pids:
        try:
            tasks = list(Path(f"/proc/{pid}/task").iterdir())
        except OSError:
            continue
        for task in tasks:
            lines = proc_text(f"{pid}/task/{task.name}", "status").decode(errors="replace").splitlines()
            switches = [int(line.split()[-1]) for line in lines if "ctxt_switches:" in line]
            if switches:
                counts[int(task.name)] = sum(switches)
    return counts


def switches_since(before, after):
    """Switches in the span of the threads alive at its end: one that exited takes its count
    with it, one born in the span counts from 0 (also one reusing an exited thread's id)."""
    return sum(count - before.get(tid, 0) if count >= before.get(tid, 0) else count
               for tid, count in after.items())


def load_average():
    return float(Path("/proc/loadavg").read_text().split()[0])


def show(label, figures):
    parts = ", ".join(f"{name} {value:.2f}" for name, value in figures.items() if name != "total")
    print(f"{label}: total {figures['total']:.2f} % of one core ({parts})", flush=True)


def measure(groups, span):
    figures = cpu_over(groups, span)
    figures["total"] = sum(figures.values())
    return figures


def xpenguins_phase(span, server, manager):
    penguins = subprocess.Popen(["xpenguins", "-q", "-n", "8"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    try:
        time.sleep(5)
        figures = measure({"xpenguins": [penguins.pid], "X server": [server], "window manager": [manager]}, span)
    finally:
        penguins.terminate()
        penguins.wait()
    show("xpenguins, 8 penguins", figures)
    return figures


def program_groups(app, server, manager):
    pids = app.pids()
    web = [p for p in pids if comm(p).startswith("WebKitWebProces")]
    return {"UI process": [app.process.pid], "web processes": web,
            "other helpers": [p for p in pids if p not in web and p != app.process.pid],
            "X server": [server], "window manager": [manager]}


PLAIN_WINDOWS = ("import sys, tkinter as tk\n"
                 "root = tk.Tk(className='PlainWindows'); root.withdraw()\n"
                 "for i in range(int(sys.argv[1])):\n"
                 "    w = tk.Toplevel(root); w.title('Plain window %d' % i)\n"
                 "    w.geometry('300x200+%d+%d' % (20 + (i % 10) * 150, 40 + (i // 10 % 10) * 90))\n"
                 "    tk.Frame(w, bg='#3a6ea5').pack(fill='both', expand=True)\n"
                 "root.mainloop()\n")


def listed_windows():
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return out.count("0x")


class PlainWindows:
    """`count` plain top-level windows of another application, listed by the window manager."""

    def __init__(self, count):
        self.count = count
        self.process = None

    def __enter__(self):
        if self.count:
            before = listed_windows()
            self.process = subprocess.Popen([sys.executable, "-c", PLAIN_WINDOWS, str(self.count)])
            deadline = time.monotonic() + 60
            while listed_windows() < before + self.count:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"the window manager never listed {self.count} windows")
                time.sleep(0.2)
        return self

    def __exit__(self, *exc):
        if self.process:
            self.process.terminate()
            self.process.wait()
            time.sleep(1)


def interaction_run(args, count, build, mode, server, manager, pins):
    """One start of `build` in `mode` beside `count` windows: {phase: (percent, load)}."""
    results = {}
    with Tovelin(env=dict(item.split("=", 1) for item in args.env), binary=build[1], pet=pins) as app:
        started = time.monotonic()
        if mode != "off":
            app.emit("set-window-interaction-mode", mode, to="pet")
            app.wait_dataset("pet", ".pet-window", windowInteraction="true")
        time.sleep(max(0.0, started + 10 - time.monotonic()))
        groups = program_groups(app, server, manager)
        counted = [name for name in groups if name != "window manager"]

        def phase(name):
            seen = len(app.pet_states()) if pins else 0
            first = (app.pet_physics() or {}).get("state", "?") if pins else ""
            load = load_average()
            switches = {n: wakeups(groups[n]) for n in ("UI process", "X server")}
            t0 = time.monotonic()
            figures = measure(groups, args.span)
            wall = time.monotonic() - t0
            rates = {n: switches_since(switches[n], wakeups(groups[n])) / wall for n in switches}
            load = max(load, load_average())
            total = sum(figures[n] for n in counted)
            parts = ", ".join(f"{n} {figures[n]:.2f}" for n in groups)
            line = (f"  {count:3d} windows, {build[0] + ' ' if len(args.builds) > 1 else ''}{mode:8s} {name:8s}: {total:5.2f} % (load {load:.2f}; {parts};"
                    f" switches/s UI {rates['UI process']:.0f}, X {rates['X server']:.0f})")
            print(line, flush=True)
            if pins and name == "roaming":
                # how the pet moved is most of what roaming costs: a run that ran or jumped more
                # costs more in any mode
                print("    states:", " ".join([first] + [st["state"] for st in app.pet_states(seen)]), flush=True)
            results[name] = (total, load)

        phase("roaming")
        if args.still:
            # locked, the pet stays awake where it is and the sampling goes on: what this phase
            # costs over mode off is the window interaction alone, without the roaming's spread
            app.emit("toggle-lock", to="pet")
            time.sleep(2)
            phase("still")
            app.emit("toggle-lock", to="pet")
        if args.asleep:
            try:
                app.wait_for("pet", ASLEEP, timeout=max(5.0, started + 120 - time.monotonic()), interval=1)
            except AssertionError:
                print("  (the pet did not fall asleep)", flush=True)
            phase("asleep")
        app.invoke("pet", "hide_pet")
        time.sleep(2)
        phase("hidden")
    return results


def interaction_table(args, pins):
    server, manager = display_processes()
    if not server:
        sys.exit("no X server found for DISPLAY " + os.environ.get("DISPLAY", ""))
    subprocess.run(["xdotool", "mousemove", "5", "5"], check=False)
    modes = args.mode.split(",")
    counts = [int(n) for n in args.windows.split(",")]
    builds = args.builds
    columns = [(b, m) for b in builds for m in modes]

    def heading(build, mode):
        return f"{build[0]} {mode}" if len(builds) > 1 else f"mode {mode}"

    figures = {}
    for count in counts:
        with PlainWindows(count):
            # builds and modes take turns, so a change of the machine's load falls on all of them
            for _run in range(args.runs):
                for build, mode in columns:
                    for phase, value in interaction_run(args, count, build, mode, server, manager, pins).items():
                        figures.setdefault(phase, {}).setdefault((count, build[0], mode), []).append(value)
    print(f"\n% of one core: the program's processes and the X server, {args.span:g} s spans,"
          f" {args.runs} runs (lowest-highest), 1-min load average beside")
    for phase, cells in figures.items():
        print(f"\n{phase}\n| windows on the desktop | " + " | ".join(heading(b, m) for b, m in columns) + " |")
        print("|---" * (len(columns) + 1) + "|")
        for count in counts:
            row = []
            for build, mode in columns:
                values = cells.get((count, build[0], mode), [])
                cpu = sorted(v for v, _ in values)
                loads = sorted(load for _, load in values)
                row.append(f"{cpu[0]:.1f}–{cpu[-1]:.1f} % (load {loads[0]:.1f}–{loads[-1]:.1f})" if values else "—")
            print(f"| {count} | " + " | ".join(row) + " |")
        if "off" in modes:
            for build in builds:
                for mode in (m for m in modes if m != "off"):
                    gaps = []
                    for count in counts:
                        on = cells.get((count, build[0], mode), [])
                        off = cells.get((count, build[0], "off"), [])
                        pairs = [a - b for (a, _), (b, _) in zip(on, off)]
                        if pairs:
                            gaps.append(f"{count} windows {min(pairs):+.1f} to {max(pairs):+.1f}")
                    prefix = f"{build[0]}: " if len(builds) > 1 else ""
                    print(f"{prefix}{mode} over off, run by run: " + "; ".join(gaps))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=10.0, help="length of the program's run")
    parser.add_argument("--span", type=float, default=30.0, help="seconds measured per phase")
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--build", action="append", default=[], metavar="NAME=PATH",
                        help="with --mode: builds measured side by side, e.g. before=/tmp/old/tovelin_test_host")
    parser.add_argument("--every", type=float, default=120.0, help="seconds between memory samples")
    parser.add_argument("--seed", type=int, help="pin the pet: seeded randomness, the brain kept idle")
    parser.add_argument("--mode", help="window-interaction modes to measure, e.g. off,standard")
    parser.add_argument("--windows", help="numbers of plain windows to open, e.g. 0,20,100")
    parser.add_argument("--runs", type=int, default=3, help="starts of the program per cell of the table")
    parser.add_argument("--asleep", action="store_true", help="also measure the pet asleep (about 80 s a run)")
    parser.add_argument("--still", action="store_true", help="also measure the pet awake and locked in place")
    args = parser.parse_args()
    extra = dict(item.split("=", 1) for item in args.env)
    pins = None if args.seed is None else {"seed": args.seed, "holdBrain": True}
    # the builds compare only in the table; a --build left to the single run would be ignored
    if args.mode or args.windows or args.build:
        args.mode = args.mode or ("off,standard" if args.windows else "off")
        args.windows = args.windows or "0"
        args.builds = [tuple(item.split("=", 1)) for item in args.build] or [("", args.binary)]
        interaction_table(args, pins)
        return

    server, manager = display_processes()
    if not server:
        sys.exit("no X server found for DISPLAY " + os.environ.get("DISPLAY", ""))
    # the pointer stays away from the pet, so the sleep cycle runs its course
    subprocess.run(["xdotool", "mousemove", "5", "5"], check=False)
    penguins = xpenguins_phase(args.span, server, manager)

    with Tovelin(env=extra, binary=args.binary, pet=pins) as app:
        started = time.monotonic()
        time.sleep(10)
        groups = program_groups(app, server, manager)
        mine = [p for name, pids in groups.items() if name not in ("X server", "window manager") for p in pids]
        pss_start, _ = memory_sample(mine, app.process.pid)
        print(f"after start-up: PSS {pss_start:.1f} MiB over {len(mine)} processes", flush=True)

        results = {}
        seen = len(app.pet_states()) if pins else 0
        first = (app.pet_physics() or {}).get("state", "?") if pins else ""
        results["roaming"] = measure(groups, args.span)
        show("roaming", results["roaming"])
        if pins:
            print("  the engine's states while roaming:", " ".join([first] + [st["state"] for st in app.pet_states(seen)]),
                  flush=True)

        # the sleep cycle yawns 60 s after the last pointer move and sleeps 13 s later
        try:
            app.wait_for("pet", ASLEEP, timeout=max(5.0, started + 120 - time.monotonic()), interval=1)
            asleep = True
        except AssertionError:
            asleep = False
        time.sleep(max(0.0, started + 80 - time.monotonic()))
        state = app.eval("pet", "return document.querySelector('.pet-window')?.dataset.state")
        results["asleep"] = measure(groups, args.span)
        show(f"asleep (drawing held: {asleep}, shown as {state!r})", results["asleep"])

        app.invoke("pet", "hide_pet")
        time.sleep(2)
        results["hidden"] = measure(groups, args.span)
        show("pet hidden", results["hidden"])
        app.invoke("pet", "show_pet")

        for phase, figures in results.items():
            print(f"ratio {phase} / xpenguins: {figures['total'] / max(penguins['total'], 0.01):.1f}"
                  f" (program's own processes alone: {figures['UI process'] + figures['web processes'] + figures['other helpers']:.2f} %"
                  f" vs {penguins['xpenguins']:.2f} %)", flush=True)

        pss_two = None
        next_report = started + min(120.0, args.every)
        while time.monotonic() < started + args.minutes * 60:
            if time.monotonic() >= next_report:
                at = time.monotonic() - started
                pss, line = memory_sample(app.pids(), app.process.pid)
                if at >= 120 and pss_two is None:
                    pss_two = pss
                print(f"at {at:.0f} s: {line}", flush=True)
                next_report += args.every
            time.sleep(2)
        pss_end, line = memory_sample(app.pids(), app.process.pid)
        print(f"at the end: {line}")
        growth = "" if pss_two is None else f", {pss_end - pss_two:+.1f} MiB since 2 min"
        print(f"after {args.minutes:g} min: PSS {pss_end:.1f} MiB ({pss_end - pss_start:+.1f} MiB since start-up{growth})")


if __name__ == "__main__":
    main()
