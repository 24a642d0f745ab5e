// The sleeping pet's breath: 0 at rest, 1 at the top of each 3 s breath, eased in and out.
export const BREATH_MS = 3000;

export function breathAt(nowMs: number): number {
  const phase = (((nowMs % BREATH_MS) + BREATH_MS) % BREATH_MS) / BREATH_MS;
  return (1 - Math.cos(2 * Math.PI * phase)) / 2;
}
