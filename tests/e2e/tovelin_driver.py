"""Drives the real program in end-to-end tests: starts build/tests/tovelin_test_host with
private XDG folders, runs script in any window's page through the test control socket, and
reads the X server's view of the windows. Needs $DISPLAY (tests run under scripts/with-x).

Tests wait for the program's own state, never for time: a page's data attributes
(wait_dataset), events a page received (watch, wait_event), listeners the program confirmed
before an event is sent (emit), the pet's engine (pet_physics, wait_pet, pet_states) and the
geometry the window manager confirmed (wait_geometry, wait_mapped). Tovelin(pet={...}) pins
the pet page: {"seed": n} seeds its randomness, {"holdBrain": True} keeps its brain idle,
{"sleepSpeed": n} runs its sleep cycle n times faster (it sleeps 73 ticks after the last move)."""

import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

BINARY = os.environ.get("TOVELIN_TEST_BINARY") or str(
    Path(__file__).resolve().parents[2] / "build" / "tests" / "tovelin_test_host")
LABELS = ("main", "pet", "quick", "notepad", "fab-menu")


class ScriptError(Exception):
    pass


class Tovelin:
    def __init__(self, home=None, env=None, binary=BINARY, pet=None, socket_name="control.sock"):
        """`socket_name` tells copies of the program on one home apart."""
        self.owns_home = home is None
        self.home = Path(home or tempfile.mkdtemp(prefix="tovelin-e2e-"))
        self.socket_path = str(self.home / socket_name)
        self.binary = binary
        self.extra_env = dict(env or {})
        if pet is not None:
            self.extra_env["TOVELIN_TEST_PET"] = json.dumps(pet)
        self.process = None
        self.connection = None
        self.reader = None

    def environment(self):
        env = dict(os.environ)
        for name in ("data", "cache", "config", "runtime"):
            (self.home / name).mkdir(parents=True, exist_ok=True)
        (self.home / "runtime").chmod(0o700)
        env.update({
            "XDG_DATA_HOME": str(self.home / "data"),
            "XDG_CACHE_HOME": str(self.home / "cache"),
            "XDG_CONFIG_HOME": str(self.home / "config"),
            "XDG_RUNTIME_DIR": str(self.home / "runtime"),
            "TOVELIN_TEST_SOCKET": self.socket_path,
            "NO_AT_BRIDGE": "1",
            # Never the desktop's own session bus: the program would keep its token key in the
            # user's real keyring. Tests that want a keyring pass their own bus.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/tovelin-test-bus",
        })
        env.update(self.extra_env)
        return env

    def start(self, timeout=40):
        self.launch()
        return self.connect(timeout)

    def launch(self):
        """Starts the process without waiting for it (see connect)."""
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        self.log = open(self.home / "program.log", "ab")
        self.process = subprocess.Popen([self.binary], env=self.environment(), stdout=self.log,
                                        stderr=subprocess.STDOUT)
        return self

    def connect(self, timeout=40):
        """Waits for the control socket and for every page of a launched process."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"program exited with {self.process.returncode}: {self.output()}")
            if os.path.exists(self.socket_path):
                try:
                    self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self.connection.connect(self.socket_path)
                    self.reader = self.connection.makefile("r", encoding="utf-8")
                    break
                except OSError:
                    self.connection = None
            time.sleep(0.05)
        else:
            raise RuntimeError("control socket never appeared: " + self.output())
        try:
            for label in LABELS:
                self.wait_ready(label, timeout=max(1, deadline - time.time()))
        except RuntimeError:
            # The program ended while its pages came up: its status belongs to the failure.
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            raise
        return self

    def output(self):
        try:
            return (self.home / "program.log").read_text(errors="replace")[-4000:]
        except OSError:
            return ""

    def request(self, message, timeout=20):
        """Sends one request to the control socket; answers its reply ({"ok": ...} or {"error": ...})."""
        self.connection.settimeout(timeout)
        try:
            self.connection.sendall((json.dumps(message) + "\n").encode())
            line = self.reader.readline()
        except (BrokenPipeError, ConnectionResetError):
            line = ""
        if not line:
            raise RuntimeError("control socket closed: " + self.output())
        return json.loads(line)

    def eval(self, label, script, timeout=20):
        """Runs `script` as the body of an async function in the page of `label`."""
        reply = self.request({"label": label, "script": script}, timeout)
        if "error" in reply:
            raise ScriptError(reply["error"])
        return reply["ok"]

    def print_pdf(self, label, path, paper="a4", timeout=60):
        """Prints the page of `label` to the PDF file `path` (A4 or "letter"), with no dialog."""
        reply = self.request({"label": label, "print": str(path), "paper": paper}, timeout)
        if "error" in reply:
            raise ScriptError(reply["error"])

    def quit_from(self, label):
        """Invokes quit_app from a page; the process may end before any answer comes back."""
        self.connection.sendall((json.dumps({
            "label": label, "script": "window.__TOVELIN__.invoke('quit_app'); return true"}) + "\n").encode())
        return self.wait_exit(10)

    def invoke(self, label, command, args=None):
        """Invokes a command from a page; returns {"ok": value} or {"error": text}."""
        return self.eval(label, (
            "try { return { ok: await window.__TOVELIN__.invoke(%s, %s) }; }"
            " catch (e) { return { error: String(e) }; }") % (json.dumps(command),
                                                            json.dumps(args if args is not None else {})))

    def wait_ready(self, label, timeout=20):
        self.wait_for(label, "return document.readyState === 'complete' && !!window.__TOVELIN__"
                      " && location.protocol === 'tovelin:'", timeout)

    def wait_for(self, label, script, timeout=10, interval=0.1):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.eval(label, script)
                if last:
                    return last
            except ScriptError as error:
                last = error
            time.sleep(interval)
        raise AssertionError(f"timed out waiting in {label}: {script!r} (last: {last!r})")

    # ---- the pages' own state ------------------------------------------------------------

    def dataset(self, label, selector):
        """The data attributes of the first element matching selector (None without one)."""
        return self.eval(label, "const e = document.querySelector(%s); return e ? {...e.dataset} : null"
                         % json.dumps(selector))

    def wait_dataset(self, label, selector, timeout=10, **wanted):
        """Waits until the element's data attributes hold `wanted` (data-snap-edge is snapEdge)."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            last = self.dataset(label, selector)
            if last is not None and all(last.get(k) == v for k, v in wanted.items()):
                return last
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting in {label} for {selector} {wanted} (last: {last})")

    def wait_animations(self, label, timeout=10):
        """Waits until the page's animations that end have ended (looping ones never do)."""
        self.wait_for(label, "return document.getAnimations().every(a => a.playState === 'finished'"
                      " || a.effect?.getComputedTiming().iterations === Infinity)", timeout)

    def listening(self, label, event):
        """How many listeners for `event` the program has confirmed to the page of `label`."""
        return self.eval(label, "return window.__TOVELIN_TEST__.listening[%s] || 0" % json.dumps(event))

    def wait_listening(self, label, event, timeout=20):
        self.wait_for(label, "return (window.__TOVELIN_TEST__.listening[%s] || 0) > 0" % json.dumps(event),
                      timeout)

    def emit(self, event, payload=None, to=None, sender="main", listeners=None):
        """Sends an event from the page of `sender`, to every page or to the window `to`, once the
        pages named in `listeners` (default: `to`) listen to it, so it cannot be lost."""
        for label in listeners if listeners is not None else ([to] if to else []):
            self.wait_listening(label, event)
        if to:
            answer = self.invoke(sender, "plugin:event|emit_to", {"target": to, "event": event, "payload": payload})
        else:
            answer = self.invoke(sender, "plugin:event|emit", {"event": event, "payload": payload})
        if "error" in answer:
            raise ScriptError(answer["error"])

    def watch(self, label, *events):
        """Records every delivery of `events` to the page of `label` (see wait_event); returns
        once the program has confirmed the listeners."""
        for event in events:
            self.eval(label, "const t = window.__TOVELIN_TEST__; t.seen = t.seen || {};"
                      " const name = %s; if (!t.seen[name]) { t.seen[name] = [];"
                      " await window.__TOVELIN__.listen(name, p => t.seen[name].push(p)); } return true"
                      % json.dumps(event))

    def seen(self, label, event):
        """The payloads of `event` the page of `label` received since watch()."""
        return self.eval(label, "return (window.__TOVELIN_TEST__.seen || {})[%s] || []" % json.dumps(event))

    def wait_event(self, label, event, count=1, timeout=10):
        """Waits until the page has received `event` `count` times; answers the payloads."""
        self.wait_for(label, "return ((window.__TOVELIN_TEST__.seen || {})[%s] || []).length >= %d"
                      % (json.dumps(event), count), timeout)
        return self.seen(label, event)

    # ---- the pet's engine ------------------------------------------------------------------

    def pet_physics(self):
        """The pet's engine now: state, x, y, vx, vy, sentX, sentY (the position it last handed
        to the window), groundY, floorY, contact, running, at (the page's clock, ms)."""
        return self.eval("pet", "const f = window.__TOVELIN_TEST__.petPhysics; return f ? f() : null")

    def pet_start(self, timeout=20):
        """Where the engine found the pet window when it first began to roam: {x, y}."""
        return self.wait_for("pet", "return window.__TOVELIN_TEST__.petStart", timeout)

    def sleep_ticks(self):
        """How many times the pet's sleep cycle has ticked (with the sleepSpeed pin)."""
        return self.eval("pet", "return window.__TOVELIN_TEST__.sleepTicks || 0")

    def pet_states(self, since=0):
        """The engine at each change of its state (a snapshot as above), from index `since` on."""
        return self.eval("pet", "return (window.__TOVELIN_TEST__.petStates || []).slice(%d)" % since)

    def wait_pet(self, predicate, timeout=20, interval=0.05):
        """Waits until predicate(pet_physics()) holds; answers that snapshot."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            last = self.pet_physics()
            if last and predicate(last):
                return last
            time.sleep(interval)
        raise AssertionError(f"timed out waiting for the pet: last {last}")

    def wait_pet_states(self, predicate, since=0, timeout=20, interval=0.05):
        """Waits until predicate(states since `since`) answers something true; answers that."""
        deadline = time.time() + timeout
        states = []
        while time.time() < deadline:
            states = self.pet_states(since)
            found = predicate(states)
            if found:
                return found
            time.sleep(interval)
        raise AssertionError(f"timed out waiting for the pet's states: {[s['state'] for s in states]}")

    def window_where_sent(self, timeout=10):
        """Waits until the X server shows the pet window where the engine last sent it; answers
        that geometry."""
        def same():
            sent = self.pet_physics()
            shown = geometry("Tovelin Pet")
            return shown if sent and (shown["x"], shown["y"]) == (sent["sentX"], sent["sentY"]) else None
        found = wait_until(same, timeout)
        if not found:
            raise AssertionError(f"the pet window is not where the engine sent it: {self.pet_physics()}"
                                 f" {geometry('Tovelin Pet')}")
        return found

    def stop(self):
        if getattr(self, "log", None):
            self.log.close()
        if self.connection:
            self.connection.close()
            self.connection = None
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode if self.process else None

    def wait_exit(self, timeout=10):
        return self.process.wait(timeout)

    def pids(self):
        """The program and every process it started (WebKit's helpers)."""
        out = run("ps", "-eo", "pid=,ppid=")
        rows = [tuple(map(int, line.split())) for line in out.splitlines() if line.strip()]
        family = {self.process.pid}
        changed = True
        while changed:
            changed = False
            for pid, ppid in rows:
                if ppid in family and pid not in family:
                    family.add(pid)
                    changed = True
        return sorted(family)

    def cleanup(self):
        self.stop()
        if self.owns_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()


# ---- files the program wrote -----------------------------------------------------------

def files_under(folder):
    for root, _dirs, names in os.walk(folder):
        for name in names:
            path = Path(root) / name
            if path.is_file() and not path.is_symlink():
                yield path


def found_on_disk(folder, text):
    """The files under `folder` holding `text` in UTF-8 or UTF-16 (WebKit's storage form)."""
    forms = [text.encode("utf-8"), text.encode("utf-16-le")]
    hits = []
    for path in files_under(folder):
        try:
            data = path.read_bytes()
        except OSError:
            continue
        if any(form in data for form in forms):
            hits.append(path)
    return hits


# ---- the X server's view -------------------------------------------------------------

def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, check=False).stdout


def find_windows(name, tray_icons=False):
    """Ids of the X windows whose name is exactly `name`. The tray icon (an XEmbed plug that
    carries the program's name too) is left out unless asked for."""
    ids = run("xdotool", "search", "--name", "^" + re.escape(name) + "$").split()
    return [i for i in ids if is_tray_icon(i) == tray_icons]


def is_tray_icon(window_id):
    return "_XEMBED_INFO(" in run("xprop", "-id", str(window_id), "_XEMBED_INFO")


def window_info(window_id):
    """Screen position, size and map state of an X window."""
    info = run("xwininfo", "-id", str(window_id))

    def field(label):
        m = re.search(label + r":\s+(-?\d+)", info)
        return int(m.group(1)) if m else None
    return {
        "x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
        "width": field("Width"), "height": field("Height"),
        "mapped": "IsViewable" in info,
    }


def wait_until(predicate, timeout=10, interval=0.05, message=None):
    """Polls until `predicate` answers something true; its last answer after the time-out, or,
    with a `message`, an AssertionError that names what never came."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    value = predicate()
    if not value and message is not None:
        raise AssertionError(f"timed out waiting for {message}")
    return value


def state_when(app, label, script, wanted, timeout=20):
    """The answer of `script` in the `label` page once wanted(answer) holds; an AssertionError
    with the last answer after the time-out."""
    seen = {}

    def check():
        nonlocal seen
        seen = app.eval(label, script)
        return wanted(seen)

    if not wait_until(check, timeout=timeout, interval=0.1):
        raise AssertionError(f"the window never showed the state wanted: {seen}")
    return seen


def xdo(*args):
    """Runs xdotool with these arguments; a failure raises."""
    subprocess.run(["xdotool", *map(str, args)], check=True)


def only_window(title, timeout=3):
    """Id of the one X window named `title`."""
    # xdotool's search can come back empty while other windows are being mapped; ask again.
    ids = wait_until(lambda: (lambda found: found if len(found) == 1 else None)(find_windows(title)), timeout)
    assert ids and len(ids) == 1, f"{title}: {ids}"
    return ids[0]


def geometry(title, timeout=3):
    """Screen geometry of the one X window named `title`."""
    return window_info(only_window(title, timeout))


def window_property(window_id, prop):
    return run("xprop", "-id", str(window_id), prop)


def wait_geometry(title, wanted=lambda g: True, timeout=10):
    """The geometry of the window `title` once the X server reports one for which wanted(g)
    holds; fails with the last one seen."""
    seen = wait_until(lambda: (lambda g: g if wanted(g) else None)(geometry(title)), timeout)
    if not seen:
        raise AssertionError(f"{title} never reached the wanted geometry: {geometry(title)}")
    return seen


def wait_mapped(title, mapped=True, timeout=10):
    """The geometry of the window `title` once it is mapped (or unmapped)."""
    return wait_geometry(title, lambda g: g["mapped"] == mapped, timeout)


class StructureWatch:
    """The map and configure events the X server sends about one window, in order (xev's
    report). Started before the window is shown, it tells the geometry of its first mapped
    frame and every change after it."""

    EVENT = re.compile(r"^(\w+) event, serial \d+, synthetic (YES|NO),")
    CONFIGURE = re.compile(r"\((-?\d+),(-?\d+)\), width (\d+), height (\d+)")

    def __init__(self, window_id):
        self.window_id = str(window_id)
        self.start_geometry = window_info(window_id)
        self.process = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-id", self.window_id, "-event", "structure", "-event",
             "property"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.text = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        # xev says nothing once it listens: change a property of our own until it reports one.
        def listening():
            run("xprop", "-id", self.window_id, "-f", "_TOVELIN_TEST_MARK", "8s", "-set",
                "_TOVELIN_TEST_MARK", "ready")
            return any(line.startswith("PropertyNotify") for line in list(self.text))
        if not wait_until(listening, timeout=10, interval=0.2):
            self.stop()
            raise AssertionError("xev never listened to " + self.window_id)

    def read(self):
        for line in self.process.stdout:
            self.text.append(line)

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        self.reader.join(5)
        self.process.stdout.close()

    def events(self):
        """[{kind, synthetic, x, y, width, height}] (configure events carry the geometry;
        synthetic ones, from the window manager, in root coordinates)."""
        found = []
        for line in "".join(list(self.text)).splitlines():
            head = self.EVENT.match(line)
            if head:
                found.append({"kind": head.group(1), "synthetic": head.group(2) == "YES"})
                continue
            box = self.CONFIGURE.search(line)
            if box and found and found[-1]["kind"] == "ConfigureNotify" and "width" not in found[-1]:
                x, y, width, height = map(int, box.groups())
                found[-1].update(x=x, y=y, width=width, height=height)
        return found

    def first_mapped(self):
        """The size at the first MapNotify and the configure events after it."""
        events = self.events()
        size = (self.start_geometry["width"], self.start_geometry["height"])
        for index, event in enumerate(events):
            if event["kind"] == "MapNotify":
                return size, [e for e in events[index + 1:] if e["kind"] == "ConfigureNotify"]
            if event["kind"] == "ConfigureNotify" and not event["synthetic"]:
                size = (event["width"], event["height"])
        raise AssertionError("the window was never mapped: " + json.dumps(events))


SHADOW_OVERFLOW = """
const el = document.querySelector(%s);
const box = el.getBoundingClientRect();
const room = { left: box.left, top: box.top, right: innerWidth - box.right, bottom: innerHeight - box.bottom };
const shadows = getComputedStyle(el).boxShadow.split(/,(?![^(]*\\))/).map(s => s.trim());
const over = [];
for (const shadow of shadows) {
  if (shadow === 'none' || shadow.includes('inset')) continue;
  const [x, y, blur = 0, spread = 0] = shadow.replace(/rgba?\\([^)]*\\)/, '').match(/-?[\\d.]+px/g).map(parseFloat);
  const reach = { left: blur + spread - x, right: blur + spread + x, top: blur + spread - y, bottom: blur + spread + y };
  for (const side of Object.keys(reach)) {
    if (reach[side] > room[side] + 0.01) over.push(`${shadow}: ${side} ${reach[side]} > ${room[side]}`);
  }
}
return { over, shadows: shadows.length };
"""


def shadow_overflow(app, label, selector):
    """The outer shadows of `selector` that reach past its window's edge (with the side and
    by how much); a shadow reaches its blur radius plus its spread beyond its offset box."""
    return app.eval(label, SHADOW_OVERFLOW % json.dumps(selector))


# True once no finite animation runs in the main page (entry animations move what they show).
STILL = ("return document.getAnimations().every(a => a.playState !== 'running'"
         " || a.effect.getComputedTiming().iterations === Infinity)")


def main_point(app, window_id, selector):
    """Screen point (physical pixels) at the centre of an element of the main page, once the page
    is still; the element is scrolled into view first."""
    app.wait_for("main", STILL, timeout=30)
    x, y, ratio = app.eval("main", (
        "const e = document.querySelector(%s); e.scrollIntoView({block: 'center', behavior: 'instant'});"
        " const r = e.getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2, window.devicePixelRatio]") % json.dumps(selector))
    g = window_info(window_id)
    return round(g["x"] + x * ratio), round(g["y"] + y * ratio)


def main_window_shots(app, folder, set_theme, name, themes=("dark", "light")):
    """A picture of the main window as it stands in each theme, under `folder` (nothing without
    one); `set_theme(theme)` switches it. The dark theme again afterwards."""
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    window = only_window("Tovelin", 5)
    for theme in themes:
        set_theme(theme)
        # a full repaint: the software path can keep a card's old backdrop (the drawer)
        app.eval("main", "const r = document.getElementById('root'); r.style.display = 'none';"
                         " r.getBoundingClientRect(); r.style.display = ''; return true")
        app.wait_for("main", STILL, timeout=30)
        app.eval("main", "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
        time.sleep(0.5)
        g = window_info(window)
        subprocess.run(["import", "-window", "root", "-crop", f"{g['width']}x{g['height']}+{g['x']}+{g['y']}",
                        os.path.join(folder, f"{name}-{theme}.png")], check=True)
    set_theme("dark")
