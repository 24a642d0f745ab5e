// The sleeping pet's breath: 0 at rest, 1 at the top of each 3 s breath, eased in and out. The
// style sheet draws it (pet.css, pet-breath) in held steps of this curve.
export const BREATH_MS = 3000;

/** The sleeping look at a breath: scale 1 and opacity .35 at rest, .96 and .25 at the top. */
export function sleepLook(breath: number): { opacity: number; scale: number } {
  return { opacity: 0.35 - 0.1 * breath, scale: 1 - 0.04 * breath };
}

export function breathAt(nowMs: number): number {
  const phase = (((nowMs % BREATH_MS) + BREATH_MS) % BREATH_MS) / BREATH_MS;
  return (1 - Math.cos(2 * Math.PI * phase)) / 2;
}
