// Calendar arithmetic on year-month-day texts. Days are counted on a UTC timeline that only
// carries the calendar: a local midnight can be missing or doubled around a clock change,
// and a date text read as an instant falls on the previous day west of Greenwich.

export interface CalendarDay {
  year: number;
  month: number; // 1..12
  day: number;
}

export const WEEKDAY_NAMES = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'] as const;

const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})/;

function calendarDate(year: number, month: number, day: number): Date {
  const date = new Date(0);
  // setUTCFullYear takes years below 100 as they are; Date.UTC would add 1900.
  date.setUTCFullYear(year, month - 1, day);
  return date;
}

function fromDate(date: Date): CalendarDay {
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

// The calendar day a date text starts with ("2026-03-08", "2026-03-08T09:30:00+08:00"), or
// null when it does not start with one.
export function parseDayText(text: string): CalendarDay | null {
  const match = DAY_TEXT.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const check = fromDate(calendarDate(year, month, day));
  if (check.year !== year || check.month !== month || check.day !== day) return null;
  return { year, month, day };
}

export function dayText({ year, month, day }: CalendarDay): string {
  const pad = (value: number, width: number) => String(value).padStart(width, '0');
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

// Sunday 0 .. Saturday 6.
export function weekdayOf({ year, month, day }: CalendarDay): number {
  return calendarDate(year, month, day).getUTCDay();
}

export function addDays({ year, month, day }: CalendarDay, count: number): CalendarDay {
  return fromDate(calendarDate(year, month, day + count));
}

export function daysInMonth(year: number, month: number): number {
  return calendarDate(year, month + 1, 0).getUTCDate();
}

// The month grid: one null per weekday before the 1st, then the days 1..last.
export function monthCells(year: number, month: number): (number | null)[] {
  const blanks: null[] = Array.from({ length: weekdayOf({ year, month, day: 1 }) }, () => null);
  const days = Array.from({ length: daysInMonth(year, month) }, (_, index) => index + 1);
  return [...blanks, ...days];
}

export interface CalendarMonth {
  year: number;
  month: number;
}

export function shiftMonth({ year, month }: CalendarMonth, step: 1 | -1): CalendarMonth {
  const index = year * 12 + (month - 1) + step;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}
