#!/usr/bin/env python3
"""Start-up time of the shipped program, read from the X server: from launch to the pet window
mapped, to its page's first paint (any pixel of the window drawn) and to the character's first
frame (the fox's fur colour in the window's pixels). Three kinds of start: the very first
(new data folder and new caches, so Mesa compiles every shader), a fresh data folder with the
user's caches kept, and a used data folder. The starts run in an X session of their own (Xvfb,
openbox and picom unless --no-compositor), one at a time; with several --build NAME=PATH the
builds take turns start by start (each with its own folders), and every start is printed with
the 1-min load average beside it, then the medians and spreads.

  python3 bench/startup.py [--starts 5] [--kinds first,fresh,used] [--build NAME=PATH ...]
      [--display N] [--no-compositor]"""

import argparse
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xsession import SHIPPED, XSession, builds_from, load_average, stop_process, wanted_displays  # noqa: E402

TIMEOUT = 30.0
FUR_PIXELS = 150  # a drawn character covers thousands; "Loading..." has no orange at all


def environment(session, home, cache):
    env = dict(session.env)
    for name in ("data", "config", "runtime"):
        (home / name).mkdir(parents=True, exist_ok=True)
    cache.mkdir(parents=True, exist_ok=True)
    (home / "runtime").chmod(0o700)
    env.update({
        "XDG_DATA_HOME": str(home / "data"),
        "XDG_CACHE_HOME": str(cache),
        "XDG_CONFIG_HOME": str(home / "config"),
        "XDG_RUNTIME_DIR": str(home / "runtime"),
        "NO_AT_BRIDGE": "1",
    })
    return env


def pixels(session, window):
    """The window's pixels as (r, g, b) tuples, read with xwd (ZPixmap, 24 or 32 bits)."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, env=session.env).stdout
    if len(data) < 100:
        return []
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
    if bits_per_pixel != 32:
        return []
    body = data[header_size + 12 * ncolors:]
    out = []
    for y in range(0, height, 2):
        row = body[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(0, width, 2):
            px = row[4 * x:4 * x + 4]
            if len(px) < 4:
                break
            b, g, r = (px[0], px[1], px[2]) if byte_order == 0 else (px[3], px[2], px[1])
            out.append((r, g, b))
    return out


def is_fur(rgb):
    r, g, b = rgb
    return r > 200 and 120 < g < 215 and b < 140 and r - b > 100


def one_start(session, binary, home, cache=None):
    env = environment(session, home, cache or home / "cache")
    load = load_average()
    t0 = time.monotonic()
    process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    mapped = painted = frame = None
    window = None
    try:
        while time.monotonic() - t0 < TIMEOUT and frame is None:
            if process.poll() is not None:
                raise RuntimeError(f"program exited with {process.returncode}")
            if window is None:
                window = session.window("Tovelin Pet")
                if window is not None:
                    mapped = time.monotonic() - t0
            if window is not None:
                shown = pixels(session, window)
                if painted is None and any(p != (0, 0, 0) for p in shown):
                    painted = time.monotonic() - t0
                if sum(1 for p in shown if is_fur(p)) >= FUR_PIXELS:
                    frame = time.monotonic() - t0
                    painted = painted or frame
            time.sleep(0.01)
    finally:
        stop_process(process)
    return mapped, painted, frame, max(load, load_average())


def seconds(value):
    return "never" if value is None else f"{value:.2f} s"


def summary(name, runs):
    def median(index):
        values = [run[index] for run in runs if run[index] is not None]
        return f"{statistics.median(values):5.2f} s" if values else "  never"

    def spread(index):
        values = [run[index] for run in runs if run[index] is not None]
        return f"{min(values):.2f}..{max(values):.2f}" if values else "-"

    print(f"{name:24} mapped {median(0)} ({spread(0)})  first paint {median(1)} ({spread(1)})"
          f"  character {median(2)} ({spread(2)})  load {spread(3)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--starts", type=int, default=5, help="starts of each kind and build")
    parser.add_argument("--kinds", default="first,fresh,used", help="which kinds of start")
    parser.add_argument("--build", action="append", default=[], metavar="NAME=PATH",
                        help="a shipped program to start; repeat to set builds side by side")
    parser.add_argument("--display")
    parser.add_argument("--no-compositor", action="store_true")
    args = parser.parse_args()
    kinds = args.kinds.split(",")
    builds = builds_from(args.build, SHIPPED)
    runs = {(name, kind): [] for name, _ in builds for kind in kinds}
    homes = {name: Path(tempfile.mkdtemp(prefix="tovelin-startup-used-")) for name, _ in builds}
    try:
        with XSession(wanted_displays(args.display, 1)[0], compositor=not args.no_compositor) as session:
            print(f"on {session.name}{' under picom' if session.picom else ''}:"
                  f" {', '.join(f'{n} = {p}' for n, p in builds)}", flush=True)
            for name, binary in builds:
                one_start(session, binary, homes[name])  # fills the data folder and the caches once
            for start in range(args.starts):
                # the builds take turns: each start another one goes first
                order = builds[start % len(builds):] + builds[:start % len(builds)]
                for kind in kinds:
                    for name, binary in order:
                        if kind == "used":
                            run = one_start(session, binary, homes[name])
                        else:
                            home = Path(tempfile.mkdtemp(prefix="tovelin-startup-"))
                            try:
                                run = one_start(session, binary, home, homes[name] / "cache" if kind == "fresh" else None)
                            finally:
                                shutil.rmtree(home, ignore_errors=True)
                        runs[(name, kind)].append(run)
                        print(f"start {start + 1}, {name}, {kind}: mapped {seconds(run[0])}, first paint"
                              f" {seconds(run[1])}, character {seconds(run[2])} (load {run[3]:.1f})", flush=True)
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
    print(f"\n{args.starts} starts each (median, spread)")
    for (name, kind), values in runs.items():
        summary(f"{name}, {kind}" if len(builds) > 1 else kind, values)


if __name__ == "__main__":
    main()
