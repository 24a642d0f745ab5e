#!/usr/bin/env python3
"""What one desktop survey sample costs the program as a whole, against the number of windows.

build/bench/bench_surfaces times the collector alone, in a process of its own. Here the pet
page itself asks for the sample (get_desktop_surfaces) --samples times in a row, as the desktop
world bridge does (in batches of ten, the engine's clock being coarse), and walks each answer (every surface's fields, the kept ones copied): so the
figure holds the page channel both ways (the request, the JSON answer into the web process),
the native survey and the page's work on the answer. Per sample: the wall time (mean; median and p90 of the batches),
and the CPU of every process of the program plus its X server, split UI / web / X server, over
the same loop; beside it a trivial command (get_platform) the same number of times, which is the
channel's floor. The windows are plain Tk windows listed by the window manager; the pet is
hidden, so its drawing is not in the figures. The run is in an X session of its own (Xvfb,
openbox, picom unless --no-compositor); the load average at the loop's start and end beside.
What the bridge's sampling costs per second is bench/pet_idle.py --mode off,standard --still
(the pet locked: standard minus off).

  python3 bench/survey_sample.py [--samples 1000] [--windows 0,10,20,40,100] [--binary PATH]
      [--display N] [--no-compositor]"""

import argparse
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from pet_idle import PlainWindows, program_meter  # noqa: E402
from tovelin_driver import BINARY, Tovelin  # noqa: E402
from xsession import XSession, loads, wanted_displays  # noqa: E402

# The engine's clock is coarse (about 1 ms): samples are timed in batches of ten in a row.
LOOP = """
const n = Math.ceil(%d / 10) * 10, cmd = %s, batches = new Float64Array(n / 10);
let kept = 0;
const walk = (answer) => {
  if (!answer || !Array.isArray(answer.surfaces)) return 0;
  const out = [];
  for (const s of answer.surfaces) {
    if (typeof s.x === 'number' && typeof s.width === 'number' && s.width >= 1)
      out.push({ id: String(s.id), x: s.x, y: s.y, width: s.width, height: s.height, focused: s.focused === true });
  }
  return out.length;
};
const t0 = performance.now();
for (let b = 0; b < n / 10; b++) {
  const t = performance.now();
  for (let i = 0; i < 10; i++) kept = walk(await window.__TOVELIN__.invoke(cmd));
  batches[b] = (performance.now() - t) / 10;
}
const mean = (performance.now() - t0) / n;
batches.sort();
return { n, mean, median: batches[Math.floor(batches.length / 2)], p90: batches[Math.floor(batches.length * 0.9)], kept };
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=1000)
    parser.add_argument("--windows", default="0,10,20,40,100")
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--display")
    parser.add_argument("--no-compositor", action="store_true")
    args = parser.parse_args()
    with XSession(wanted_displays(args.display, 1)[0], compositor=not args.no_compositor) as session, \
            Tovelin(env={"DISPLAY": session.name}, binary=args.binary, pet={"seed": 7, "holdBrain": True}) as app:
        app.invoke("pet", "hide_pet")
        app.wait_for("pet", "return document.visibilityState === 'hidden'", timeout=10)
        meter = program_meter(app, session)
        print(f"{args.binary} on {session.name}{' under picom' if session.picom else ''}, {args.samples} samples a row;"
              " CPU per sample in µs of one core")
        print("| windows | kept | command | wall mean µs | median µs | p90 µs | UI | web | X server | all | load |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
        for count in [int(n) for n in args.windows.split(",")]:
            with PlainWindows(session, count):
                for command in ("get_platform", "get_desktop_surfaces"):
                    app.eval("pet", LOOP % (20, repr(command)), timeout=600)  # warm-up
                    meter.start()
                    stats = app.eval("pet", LOOP % (args.samples, repr(command)), timeout=600)
                    figures, load = meter.stop()
                    per = {name: figures[name] / 100 * meter.wall / stats["n"] * 1e6 for name in figures}
                    whole = per["UI process"] + per["web processes"] + per["other helpers"] + per["X server"]
                    print(f"| {count} | {stats['kept'] if command != 'get_platform' else '—'} | {command} |"
                          f" {stats['mean'] * 1000:.0f} | {stats['median'] * 1000:.0f} | {stats['p90'] * 1000:.0f} | {per['UI process']:.0f} |"
                          f" {per['web processes']:.0f} | {per['X server']:.0f} | {whole:.0f} | {loads(load)} |",
                          flush=True)


if __name__ == "__main__":
    main()
