#!/usr/bin/env python3
"""The memory peak of every process of the running program (and of the X server) while a page
makes requests that ask for too much: parallel decodes of 64-megapixel images, the pixels of a
2000 x 2000 image as an answer, a 65535 x 65535 window, and a kanban feed that answers 2 GB.
Each probe's peak is the most resident memory (VmHWM, reset before the probe) above what the
process held before it; a watchdog ends the program when the machine runs short of memory, so
a build without the bounds can be measured too (its row then says "stopped").

Run under an X server: scripts/with-x python3 bench/bad_requests.py [--binary PATH] [--window N]
(--window sets the side of the oversized window; 65535 is the probe's, smaller keeps a build
without the bounds from taking the machine's memory)."""

import argparse
import http.server
import os
import socketserver
import struct
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from tovelin_driver import BINARY, Tovelin  # noqa: E402

MB = 1024 * 1024
FEED_BYTES = 2 * 1024 * MB


def blank_png(path, width, height):
    """A one-bit grey PNG: a few kilobytes however large the picture."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    packer = zlib.compressobj(9)
    row = bytes(1 + (width + 7) // 8)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
                     + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def status_kb(pid, key):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(key + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def x_server():
    display = os.environ.get("DISPLAY", "")
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                args = (entry / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if args and args[0].endswith(b"Xvfb") and display.encode() in args:
                return int(entry.name)
    return None


def mem_available_mb():
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) // 1024
    return 0


class Probe:
    """Resets the peaks, runs the request, and reports each process's peak above its start."""

    def __init__(self, app, xserver, floor_mb):
        self.app = app
        self.xserver = xserver
        self.floor_mb = floor_mb

    def pids(self):
        pids = list(self.app.pids())
        if self.xserver:
            pids.append(self.xserver)
        return pids

    def run(self, action):
        pids = self.pids()
        start = {}
        for pid in pids:
            try:
                Path(f"/proc/{pid}/clear_refs").write_text("5")
            except OSError:
                pass
            start[pid] = status_kb(pid, "VmRSS")
        stopped = threading.Event()
        peaks = {pid: 0 for pid in pids}

        def watch():
            while not stopped.is_set():
                for pid in pids:
                    peaks[pid] = max(peaks[pid], status_kb(pid, "VmHWM"))
                if mem_available_mb() < self.floor_mb:
                    self.app.process.kill()
                    stopped.set()
                    self.killed = True
                time.sleep(0.02)

        self.killed = False
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        began = time.time()
        try:
            outcome = action()
        except Exception as error:  # the program may have been stopped under the request
            outcome = f"failed: {error}"
        seconds = time.time() - began
        time.sleep(0.5)  # let the peaks of answers already on their way land
        stopped.set()
        watcher.join()
        for pid in pids:
            peaks[pid] = max(peaks[pid], status_kb(pid, "VmHWM"))
        rows = {pid: ("Xvfb" if pid == self.xserver else name(pid), start[pid] / 1024,
                      max(peaks[pid] - start[pid], 0) / 1024) for pid in pids}
        return outcome, seconds, rows


class Feed(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    sent = 0
    closed = threading.Event()


class FeedHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        block = b"[" + b" " * (256 * 1024 - 1)
        try:
            while self.server.sent < FEED_BYTES:
                self.wfile.write(block)
                self.server.sent += len(block)
        except OSError:
            pass
        self.server.closed.set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--window", type=int, default=65535)
    parser.add_argument("--decodes", type=int, default=8)
    parser.add_argument("--floor", type=int, default=2500, help="MB of free memory that ends the program")
    options = parser.parse_args()

    folder = Path(tempfile.mkdtemp(prefix="tovelin-bad-requests-"))
    big = folder / "big.png"
    blank_png(big, 8000, 8000)
    square = folder / "square.png"
    blank_png(square, 2000, 2000)
    xserver = x_server()

    results = []
    app = Tovelin(binary=options.binary)
    app.start(timeout=180)
    try:
        time.sleep(3)
        probe = Probe(app, xserver, options.floor)
        T = "const T = window.__TOVELIN__;"

        def decodes():
            return app.eval("pet", T + (
                "const loads = Array.from({length: %d}, () => T.invoke('plugin:image|from_path', {path: %r})"
                ".then((rid) => rid, (e) => String(e).slice(0, 60)));"
                "const out = await Promise.all(loads); const tally = {};"
                "for (const o of out) {"
                " if (typeof o === 'number') await T.invoke('plugin:resources|close', {rid: o});"
                " const key = typeof o === 'number' ? 'loaded' : o; tally[key] = (tally[key] || 0) + 1; }"
                "return tally;") % (options.decodes, str(big)),
                timeout=300)

        def rgba():
            return app.eval("pet", T + (
                "const rid = await T.invoke('plugin:image|from_path', {path: %r});"
                "try { return 'answered ' + (await T.invoke('plugin:image|rgba', {rid})).length + ' bytes'; }"
                "catch (e) { return String(e).slice(0, 80); }"
                "finally { await T.invoke('plugin:resources|close', {rid}); }") % str(square), timeout=300)

        def window():
            return app.eval("notepad", T + (
                "await T.invoke('plugin:window|show');"
                "let out; try { await T.invoke('plugin:window|set_size', {value: {type: 'Physical', width: %d, height: %d}});"
                " await new Promise((r) => setTimeout(r, 3000)); out = 'set'; }"
                "catch (e) { out = String(e).slice(0, 80); }"
                "await T.invoke('plugin:window|hide'); return out;") % (options.window, options.window), timeout=300)

        def feed():
            server = Feed(("127.0.0.1", 0), FeedHandler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            url = f"http://127.0.0.1:{server.server_address[1]}/feed"
            app.eval("pet", "localStorage.setItem('tovelin_kanban_endpoint', %r);"
                     " setTimeout(() => location.reload(), 0); return true" % url)
            server.closed.wait(300)
            sent = server.sent
            server.shutdown()
            app.eval("pet", "localStorage.removeItem('tovelin_kanban_endpoint'); return true")
            return f"the feed sent {sent / MB:.0f} MB before the connection closed"

        for title, action in ((f"{options.decodes} parallel decodes of 8000 x 8000", decodes),
                              ("image|rgba of 2000 x 2000", rgba),
                              (f"set_size {options.window} x {options.window}", window),
                              ("a 2 GB kanban feed", feed)):
            if app.process.poll() is not None:
                results.append((title, "not run: the program had ended", 0, {}))
                continue
            outcome, seconds, rows = probe.run(action)
            if probe.killed:
                outcome = f"stopped: free memory fell below {options.floor} MB ({outcome})"
            results.append((title, outcome, seconds, rows))
    finally:
        app.cleanup()

    print(f"binary: {options.binary}")
    for title, outcome, seconds, rows in results:
        print(f"\n{title}: {outcome} ({seconds:.1f} s)")
        for process, before, peak in rows.values():
            print(f"  {process:<18} held {before:7.1f} MB, peak +{peak:7.1f} MB")
        total = sum(peak for _, _, peak in rows.values())
        print(f"  {'all':<18} peak +{total:.1f} MB")


if __name__ == "__main__":
    main()
