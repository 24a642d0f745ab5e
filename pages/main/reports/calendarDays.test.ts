import { afterEach, describe, expect, it } from 'vitest';
import { addDays, dayText, monthCells, parseDayText, shiftMonth, weekdayOf } from './calendarDays';

const savedZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = savedZone;
});

// West of Greenwich a date text read as an instant is the previous day; the calendar must
// not care which zone it runs in.
describe.each(['America/New_York', 'Etc/GMT+8', 'Asia/Shanghai'])('calendar days in %s', (zone) => {
  it('gives weekdays, month grids and day steps from the calendar alone', () => {
    process.env.TZ = zone;
    expect(weekdayOf({ year: 2026, month: 3, day: 1 })).toBe(0); // a Sunday
    expect(weekdayOf({ year: 2026, month: 12, day: 16 })).toBe(3);
    // March 2026 starts on a Sunday: no blanks; February 2026 starts on a Sunday too.
    expect(monthCells(2026, 3).slice(0, 2)).toEqual([1, 2]);
    expect(monthCells(2026, 3)).toHaveLength(31);
    const april = monthCells(2026, 4); // starts on a Wednesday
    expect(april.slice(0, 4)).toEqual([null, null, null, 1]);
    expect(april.at(-1)).toBe(30);
    expect(monthCells(2028, 2).filter((cell) => cell !== null)).toHaveLength(29);
    expect(monthCells(2027, 2).filter((cell) => cell !== null)).toHaveLength(28);
    // across both clock changes of New York and the turn of the year
    expect(dayText(addDays({ year: 2026, month: 3, day: 9 }, -1))).toBe('2026-03-08');
    expect(dayText(addDays({ year: 2026, month: 3, day: 8 }, -1))).toBe('2026-03-07');
    expect(dayText(addDays({ year: 2026, month: 11, day: 2 }, -1))).toBe('2026-11-01');
    expect(dayText(addDays({ year: 2027, month: 1, day: 1 }, -1))).toBe('2026-12-31');
  });
});

describe('parseDayText', () => {
  it.each([
    ['2026-03-08', { year: 2026, month: 3, day: 8 }],
    ['2026-03-08T23:30:00.000-05:00', { year: 2026, month: 3, day: 8 }],
    ['2026-02-30', null],
    ['2026-3-8', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseDayText(text)).toEqual(expected);
  });
});

describe('shiftMonth', () => {
  it.each([
    [{ year: 2026, month: 1 }, -1, { year: 2025, month: 12 }],
    [{ year: 2026, month: 12 }, 1, { year: 2027, month: 1 }],
    [{ year: 2026, month: 6 }, 1, { year: 2026, month: 7 }],
  ] as const)('%j by %i', (from, step, to) => {
    expect(shiftMonth(from, step)).toEqual(to);
  });
});
