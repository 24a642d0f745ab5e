// Checks for numbers that arrive from outside (native answers, stored records, page hooks).

/** A number that is neither NaN nor infinite. */
export function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}
