#!/usr/bin/env python3
"""Round trip of the page channel: a page invokes get_platform many times in a row and
measures each call. Run under an X server: scripts/with-x python3 bench/channel.py [N]"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from tovelin_driver import Tovelin  # noqa: E402

CALLS = int(sys.argv[1]) if len(sys.argv) > 1 else 5000

# The engine's clock has a coarse resolution (about 1 ms), so calls are timed in batches of
# ten sequential round trips; each batch's time / 10 is one sample.
SCRIPT = """
const batches = Math.ceil(%d / 10), times = new Float64Array(batches);
for (let i = 0; i < 200; i++) await window.__TOVELIN__.invoke('get_platform');
for (let b = 0; b < batches; b++) {
  const t = performance.now();
  for (let i = 0; i < 10; i++) await window.__TOVELIN__.invoke('get_platform');
  times[b] = (performance.now() - t) / 10;
}
times.sort();
const at = (q) => times[Math.min(batches - 1, Math.floor(q * batches))];
return { median: at(0.5), p99: at(0.99), max: times[batches - 1] };
"""

with Tovelin() as app:
    for label in ("pet", "main"):
        stats = app.eval(label, SCRIPT % CALLS, timeout=300)
        print(f"{label}: {CALLS} calls of get_platform: median {stats['median'] * 1000:.0f} us,"
              f" p99 {stats['p99'] * 1000:.0f} us, max {stats['max'] * 1000:.0f} us")
