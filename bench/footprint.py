#!/usr/bin/env python3
"""Processes and memory of the running program after start-up: how many WebKit web
processes serve the five views, and the resident (RSS) and proportional (PSS) memory of all
the program's processes. Run under an X server: scripts/with-x python3 bench/footprint.py"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from tovelin_driver import Tovelin  # noqa: E402


def rollup(pid):
    values = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
            key, value = line.split(":", 1)
            values[key] = int(value.split()[0])
    except OSError:
        pass
    return values


def name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


settle = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
with Tovelin() as app:
    time.sleep(settle)
    total_rss = total_pss = 0
    web = 0
    for pid in app.pids():
        r = rollup(pid)
        total_rss += r.get("Rss", 0)
        total_pss += r.get("Pss", 0)
        web += name(pid).startswith("WebKitWebProces")
        print(f"{pid:>7} {name(pid):<18} RSS {r.get('Rss', 0) / 1024:7.1f} MB"
              f"  PSS {r.get('Pss', 0) / 1024:7.1f} MB")
    print(f"web processes: {web}; total RSS {total_rss / 1024:.1f} MB, total PSS {total_pss / 1024:.1f} MB"
          f" ({settle:.0f} s after start)")
