// Cost of one pet-physics frame (the page driver's step and window move) with 0 and with 24
// windows, in microseconds.
//
//   cd pages && npm ci && cd .. && node bench/physics_frame.mjs
//
// The engine is TypeScript; the pages' own bundler (rolldown, installed with Vite) turns it into
// one temporary ES module, so the benchmark needs nothing beyond the pages' dependencies.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { rolldown } = await import(pathToFileURL(join(root, 'pages/node_modules/rolldown/dist/index.mjs')).href);

async function loadEngine() {
  const dir = mkdtempSync(join(tmpdir(), 'tovelin-physics-'));
  // The engine, the page's driver, the page's own engine settings and the tests' seeded generator.
  const entry = join(dir, 'entry.ts');
  writeFileSync(
    entry,
    [
      `export { PetPhysics } from ${JSON.stringify(join(root, 'pages/pet/physics/index.ts'))};`,
      `export { MotionDriver } from ${JSON.stringify(join(root, 'pages/pet/motion.ts'))};`,
      `export { PET_PHYSICS_OPTIONS } from ${JSON.stringify(join(root, 'pages/pet/petPhysicsOptions.ts'))};`,
      `export { seeded } from ${JSON.stringify(join(root, 'pages/pet/physics/testkit.ts'))};`,
    ].join('\n'),
  );
  const bundle = await rolldown({ input: entry, logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'esm' });
  await bundle.close();
  const file = join(dir, 'physics.mjs');
  writeFileSync(file, output[0].code);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** 24 windows spread over a 1920 x 1080 desktop, `moving` of them moving, one focused. */
function desktop(frame, movingCount) {
  const list = [];
  for (let i = 0; i < 24; i++) {
    const moving = i < movingCount * 3 && i % 3 === 0;
    const vx = moving ? (i % 2 ? 240 : -180) : 0;
    const vy = moving && i % 4 === 0 ? 60 : 0;
    const t = frame * 0.016;
    list.push({
      id: `x11:${i}`,
      x: ((i * 157 + vx * t) % 1700) + 10,
      y: 200 + ((i * 97 + vy * t) % 700),
      width: 300 + (i % 5) * 80,
      height: 200 + (i % 4) * 60,
      source: 'window',
      kind: i % 7 === 6 ? 'tovelin-window' : 'external-window',
      focused: i === 5,
      vx,
      vy,
      moving,
    });
  }
  return list;
}

async function measure(engine, platformCount, movingCount, frames) {
  let resets = 0;
  let now = 0;
  const random = engine.seeded(42);
  const physics = new engine.PetPhysics(engine.PET_PHYSICS_OPTIONS, {
    random,
    warn: () => {
      resets++;
    },
  });
  const driver = new engine.MotionDriver(physics, {
    now: () => now,
    requestFrame: () => 1,
    cancelFrame: () => undefined,
    getScreenBounds: async () => ({ x: 0, y: 25, width: 1920, height: 990, scale: 1 }),
    window: { outerPosition: async () => ({ x: 800, y: 811 }), setPosition: async () => undefined },
    pointer: null,
  });
  await driver.start();
  // The bridge delivers a new list every 50 to 125 ms; prepare them outside the timed loop.
  const samples = [];
  for (let s = 0; s < 64; s++) samples.push(platformCount ? desktop(s * 5, movingCount) : []);
  const states = new Map();

  const run = (count, onFrame) => {
    const start = process.hrtime.bigint();
    for (let f = 0; f < count; f++) {
      if (f % 5 === 0) physics.setPlatforms(samples[(f / 5) % samples.length]);
      now += 16;
      driver.tick(now);
      onFrame?.();
    }
    return Number(process.hrtime.bigint() - start) / 1000 / count;
  };
  run(20000); // warm-up
  const rounds = [];
  for (let i = 0; i < 5; i++) rounds.push(run(frames));
  // What the pet did meanwhile, counted in a separate, untimed run.
  resets = 0;
  run(frames, () => states.set(physics.state, (states.get(physics.state) ?? 0) + 1));
  driver.stop();
  rounds.sort((a, b) => a - b);
  return { median: rounds[2], best: rounds[0], states, resets };
}

const engine = await loadEngine();
const frames = 200000;
console.log(`pet physics, one frame (median of 5 runs of ${frames} frames; the budget of a 60 Hz frame is 16 667 µs)`);
for (const [count, moving] of [
  [0, 0],
  [24, 2],
  [24, 8],
]) {
  const { median, best, states, resets: lost } = await measure(engine, count, moving, frames);
  const mix = [...states.entries()]
    .sort((a, b) => b[1] - a[1])
    .map(([s, n]) => `${s} ${((100 * n) / frames).toFixed(0)}%`)
    .join(', ');
  console.log(
    `${String(count).padStart(2)} windows (${moving} moving): ${median.toFixed(3)} µs per frame (best ${best.toFixed(3)}), ` +
      `${((100 * median) / 16667).toFixed(3)} % of a frame; safety resets ${lost}; states: ${mix}`,
  );
}
