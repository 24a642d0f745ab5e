import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { localDateText } from './localDate';

describe('localDateText', () => {
  const savedZone = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = 'Asia/Shanghai'; // UTC+8, no daylight saving
  });
  afterEach(() => {
    process.env.TZ = savedZone;
  });

  it.each([
    ['2026-03-04T12:00:00Z', '2026-03-04'],
    // just after local midnight the UTC date is still yesterday
    ['2026-03-04T16:00:00Z', '2026-03-05'],
    ['2026-03-04T15:59:59Z', '2026-03-04'],
    ['2026-12-31T16:30:00Z', '2027-01-01'],
    ['0999-06-01T00:00:00Z', '0999-06-01'],
  ])('%s is %s locally', (instant, expected) => {
    expect(localDateText(new Date(instant))).toBe(expected);
  });
});
