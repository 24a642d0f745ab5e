#!/usr/bin/env python3
"""Start-up time of the shipped program, read from the X server: from launch to the pet window
mapped, to its page's first paint (any pixel of the window drawn) and to the character's first
frame (the fox's fur colour in the window's pixels). Median of five starts each: the very first
start (new data folder and new caches, so Mesa compiles every shader), a fresh data folder with
the user's caches kept, and a used data folder.
Run under an X server: scripts/with-x python3 bench/startup.py [starts] [binary]"""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BINARY = sys.argv[2] if len(sys.argv) > 2 else str(ROOT / "build" / "src" / "tovelin")
STARTS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
TIMEOUT = 30.0
FUR_PIXELS = 150  # a drawn character covers thousands; "Loading..." has no orange at all


def environment(home, cache):
    env = dict(os.environ)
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


def pet_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tovelin Pet$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def pixels(window):
    """The window's pixels as (r, g, b) tuples, read with xwd (ZPixmap, 24 or 32 bits)."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout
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


def one_start(home, cache=None):
    env = environment(home, cache or home / "cache")
    t0 = time.monotonic()
    process = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    mapped = painted = frame = None
    window = None
    try:
        while time.monotonic() - t0 < TIMEOUT and frame is None:
            if process.poll() is not None:
                raise RuntimeError(f"program exited with {process.returncode}")
            if window is None:
                window = pet_window()
                if window is not None:
                    mapped = time.monotonic() - t0
            if window is not None:
                shown = pixels(window)
                if painted is None and any(p != (0, 0, 0) for p in shown):
                    painted = time.monotonic() - t0
                if sum(1 for p in shown if is_fur(p)) >= FUR_PIXELS:
                    frame = time.monotonic() - t0
                    painted = painted or frame
            time.sleep(0.01)
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return mapped, painted, frame


def summary(name, runs):
    def median(index):
        values = [run[index] for run in runs if run[index] is not None]
        return f"{statistics.median(values):5.2f} s" if values else "  never"

    def spread(index):
        values = [run[index] for run in runs if run[index] is not None]
        return f"{min(values):.2f}..{max(values):.2f}" if values else "-"

    print(f"{name:12} mapped {median(0)} ({spread(0)})  first paint {median(1)} ({spread(1)})"
          f"  character {median(2)} ({spread(2)})")


def main():
    first, fresh, used = [], [], []
    used_home = Path(tempfile.mkdtemp(prefix="tovelin-startup-used-"))
    caches = used_home / "cache"
    try:
        one_start(used_home)  # fills the data folder and the caches once
        for _ in range(STARTS):
            for runs, keep_cache in ((first, False), (fresh, True)):
                home = Path(tempfile.mkdtemp(prefix="tovelin-startup-"))
                try:
                    runs.append(one_start(home, caches if keep_cache else None))
                finally:
                    shutil.rmtree(home, ignore_errors=True)
            used.append(one_start(used_home))
    finally:
        shutil.rmtree(used_home, ignore_errors=True)
    print(f"{STARTS} starts each, {BINARY}")
    summary("first start", first)
    summary("fresh data", fresh)
    summary("used data", used)


if __name__ == "__main__":
    main()
