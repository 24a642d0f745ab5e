"""What the benchmarks share: X sessions of their own (Xvfb, openbox and, unless told not to,
the picom compositor), the CPU of processes read from /proc, the load average, and the
program's processes.

Each build and the xpenguins anchor get a session of their own, so their figures can be taken
in the same span and each counts its own X server. --displays N,N,... picks the display
numbers; without it the first free ones from :90 up are taken."""

import os
import subprocess
import threading
import time
from pathlib import Path

TICK = os.sysconf("SC_CLK_TCK")
ROOT = Path(__file__).resolve().parents[1]
SHIPPED = str(ROOT / "build" / "src" / "tovelin")


def proc_bytes(pid, name):
    try:
        return Path(f"/proc/{pid}/{name}").read_bytes()
    except OSError:
        return b""


def comm(pid):
    return proc_bytes(pid, "comm").decode(errors="replace").strip() or "?"


def cpu_ticks(pid):
    """User and system clock ticks a process has used; 0 once it is gone."""
    try:
        fields = proc_bytes(pid, "stat").decode().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (IndexError, ValueError):
        return 0


def load_average():
    return float(Path("/proc/loadavg").read_text().split()[0])


def family(root):
    """`root` and every process it started (WebKit's helpers), from /proc."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            stat = proc_bytes(entry.name, "stat").decode(errors="replace")
            try:
                parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
            except (IndexError, ValueError):
                pass
    found = {root}
    grown = True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in found and pid not in found:
                found.add(pid)
                grown = True
    return sorted(found)


def rollup_kib(pid):
    values = {}
    for line in proc_bytes(pid, "smaps_rollup").decode(errors="replace").splitlines()[1:]:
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
    """Total PSS in MiB, the anonymous memory of each kind of process in MiB, and a line with
    both, each process read once."""
    parts, anon = [], {}
    total = 0
    for pid in pids:
        values = rollup_kib(pid)
        if values:
            total += values.get("Pss", 0)
            name = kind(pid, ui)
            anon[name] = anon.get(name, 0) + values.get("Pss_Anon", 0) / 1024
            parts.append(f"{name} {values.get('Pss', 0) / 1024:.1f} (anon {values.get('Pss_Anon', 0) / 1024:.1f})")
    return total / 1024, anon, f"PSS {total / 1024:.1f} MiB: " + ", ".join(parts)


class Meter:
    """CPU of groups of processes over a span, in % of one core. Each group is a function that
    names its pids, asked at the start and at the end: a process born in the span counts from
    0, one that ended takes its ticks with it."""

    def __init__(self, groups):
        self.groups = groups

    def start(self):
        self.t0 = time.monotonic()
        self.load0 = load_average()
        self.before = {name: {p: cpu_ticks(p) for p in pids()} for name, pids in self.groups.items()}

    def stop(self):
        wall = self.wall = time.monotonic() - self.t0
        figures = {}
        for name, pids in self.groups.items():
            used = sum(cpu_ticks(p) - self.before[name].get(p, 0) for p in set(pids()) | set(self.before[name]))
            figures[name] = 100.0 * max(0, used) / TICK / wall
        return figures, (self.load0, load_average())


def loads(pair):
    return f"load {pair[0]:.1f}→{pair[1]:.1f}"


def free_displays(count, start=90):
    numbers, n = [], start
    while len(numbers) < count:
        if not (Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists()):
            numbers.append(n)
        n += 1
    return numbers


def wanted_displays(text, count):
    numbers = [int(n) for n in text.split(",")] if text else free_displays(count)
    if len(numbers) < count:
        raise SystemExit(f"--displays: {count} display numbers wanted, {len(numbers)} given")
    return numbers[:count]


def stop_process(process):
    """Ends a process this benchmark started: asked first, killed after 10 s."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class XSession:
    """Xvfb, openbox and (with `compositor`) picom on display :`number`, ended on exit."""

    def __init__(self, number, compositor=True, screen="1920x1080x24"):
        self.name = f":{number}"
        self.compositor = compositor
        self.screen = screen
        self.processes = []
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)

    def run(self, *args, check=False):
        return subprocess.run([str(a) for a in args], env=self.env, capture_output=True, text=True, check=check)

    def spawn(self, *args):
        process = subprocess.Popen([str(a) for a in args], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def wait(self, ready, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not ready():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{what} on {self.name} never became ready")
            time.sleep(0.05)

    def __enter__(self):
        try:
            self.server = self.spawn("Xvfb", self.name, "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset")
            self.wait(lambda: self.run("xdpyinfo").returncode == 0, "Xvfb")
            self.manager = self.spawn("openbox", "--sm-disable")
            self.wait(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout
                      and "WINDOW" in self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout, "openbox")
            self.picom = self.spawn("picom", "--config", "/dev/null") if self.compositor else None
            time.sleep(0.5)
            self.pointer_away()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes.clear()

    def pointer_away(self):
        self.run("xdotool", "mousemove", "5", "5")

    def side_processes(self):
        """The window manager and the compositor: printed beside, never in a total."""
        out = {"window manager": lambda: [self.manager.pid]}
        if self.picom:
            out["compositor"] = lambda: [self.picom.pid]
        return out

    def window(self, title):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").stdout.split()
        return found[0] if found else None

    def geometry(self, window):
        """(x, y, width, height) of a window as the X server has it, or None."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return None


class Anchor:
    """xpenguins (eight penguins) running in a session of its own for as long as the benchmark:
    every figure of the program is set beside the anchor's over the same span."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        self.process = self.session.spawn("xpenguins", "-q", "-n", "8")
        time.sleep(3)
        self.meter = Meter({"xpenguins": lambda: [self.process.pid],
                            "X server": lambda: [self.session.server.pid]})
        return self

    def __exit__(self, *exc):
        self.process.terminate()


class Spans:
    """Lines up the spans of several threads (one per build): every thread calls span() with its
    own meter and each span starts when all have arrived, the anchor measured over the same
    time. A thread that fails breaks the barrier so the others do not wait for it."""

    def __init__(self, parties, anchor):
        self.anchor = anchor
        self.anchor_figures = []
        self.begin = threading.Barrier(parties, action=anchor.meter.start)
        self.end = threading.Barrier(parties, action=self.anchor_done)

    def anchor_done(self):
        self.anchor_figures.append(self.anchor.meter.stop())

    def span(self, meter, seconds):
        self.begin.wait()
        meter.start()
        time.sleep(seconds)
        figures = meter.stop()
        self.end.wait()
        return figures, self.anchor_figures[-1]

    def abort(self):
        self.begin.abort()
        self.end.abort()


class Shipped:
    """The shipped program (no control socket, no test switches) started with private XDG
    folders in `home` on `session`."""

    def __init__(self, session, binary, home, env=None):
        self.session, self.binary, self.home = session, binary, Path(home)
        self.extra_env = dict(env or {})

    def __enter__(self):
        env = dict(self.session.env)
        for name in ("data", "cache", "config", "runtime"):
            (self.home / name).mkdir(parents=True, exist_ok=True)
        (self.home / "runtime").chmod(0o700)
        env.update({"XDG_DATA_HOME": str(self.home / "data"), "XDG_CACHE_HOME": str(self.home / "cache"),
                    "XDG_CONFIG_HOME": str(self.home / "config"), "XDG_RUNTIME_DIR": str(self.home / "runtime"),
                    "NO_AT_BRIDGE": "1", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/tovelin-bench-bus"})
        env.update(self.extra_env)
        self.log = open(self.home / "program.log", "ab")
        self.process = subprocess.Popen([self.binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        return self

    def pids(self):
        return family(self.process.pid)

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def builds_from(items, default):
    """--build NAME=PATH items as (name, path) pairs; one unnamed build without any."""
    pairs = [tuple(item.split("=", 1)) for item in items]
    for name, path in pairs:
        if not os.access(path, os.X_OK):
            raise SystemExit(f"--build {name}: {path} is not a program")
    return pairs or [("this build", default)]
