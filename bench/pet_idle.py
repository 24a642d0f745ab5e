#!/usr/bin/env python3
"""Idle cost of the pet: CPU of all the program's processes over 30 s while the pet roams and
over 30 s once its brain has chosen to sleep (the pointer kept away; the choice is random, so
this may take minutes), and their memory (RSS, PSS) after start-up, every two minutes, and at
the end of a long run (10 minutes unless given).
Run under an X server: scripts/with-x python3 bench/pet_idle.py [minutes] [mode]"""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from tovelin_driver import Tovelin, find_windows, window_info  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total


def memory(pids):
    rss = pss = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
                key, value = line.split(":", 1)
                if key == "Rss":
                    rss += int(value.split()[0])
                elif key == "Pss":
                    pss += int(value.split()[0])
        except OSError:
            pass
    return rss, pss


def cpu_over(app, seconds):
    pids = app.pids()
    before, t0 = cpu_ticks(pids), time.monotonic()
    positions = set()
    pet = find_windows("Tovelin Pet")[0]
    while time.monotonic() - t0 < seconds:
        info = window_info(pet)
        positions.add((info["x"], info["y"]))
        time.sleep(1)
    used = (cpu_ticks(pids) - before) / TICK
    return 100.0 * used / (time.monotonic() - t0), len(positions)


minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
mode = sys.argv[2] if len(sys.argv) > 2 else "off"
with Tovelin() as app:
    # keep the pointer away from the pet so the sleep cycle runs its course
    os.system("xdotool mousemove 5 5")
    if mode != "off":
        app.eval("pet", "localStorage.setItem('tovelin_window_interaction_mode', %r);"
                 " setTimeout(() => location.reload(), 0); return true" % mode)
        time.sleep(1)
        app.wait_ready("pet")
    started = time.monotonic()
    time.sleep(10)
    rss0, pss0 = memory(app.pids())
    print(f"mode {mode}; after start-up: RSS {rss0 / 1024:.1f} MiB, PSS {pss0 / 1024:.1f} MiB")
    walking, places = cpu_over(app, 30)
    print(f"roaming: CPU {walking:.1f} % of one core over 30 s ({places} window positions seen)")
    asleep = "return document.querySelector('.pet-window').dataset.state === 'sleep'"
    slept = False
    next_report = started + 120
    while time.monotonic() < started + minutes * 60:
        if not slept and app.eval("pet", asleep):
            sleeping, places = cpu_over(app, 30)
            still = app.eval("pet", asleep)
            print(f"asleep at {time.monotonic() - started:.0f} s: CPU {sleeping:.1f} % of one core over 30 s"
                  f" ({places} window positions seen, still asleep: {still})")
            slept = True
        if time.monotonic() >= next_report:
            rss, pss = memory(app.pids())
            print(f"at {time.monotonic() - started:.0f} s: RSS {rss / 1024:.1f} MiB, PSS {pss / 1024:.1f} MiB")
            next_report += 120
        time.sleep(2)
    if not slept:
        print("the pet never fell asleep in this run")
    rss1, pss1 = memory(app.pids())
    print(f"after {minutes:g} min: RSS {rss1 / 1024:.1f} MiB, PSS {pss1 / 1024:.1f} MiB"
          f" (PSS {100.0 * (pss1 - pss0) / max(pss0, 1):+.1f} %)")
