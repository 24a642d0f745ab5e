// The user's calendar "today": year-month-day in the local time zone, the same form as the
// first ten characters of a task's due date, so the two compare as text.
export function localDateText(moment: Date = new Date()): string {
  const year = String(moment.getFullYear()).padStart(4, '0');
  const month = String(moment.getMonth() + 1).padStart(2, '0');
  const day = String(moment.getDate()).padStart(2, '0');
  return `${year}-${month}-${day}`;
}

// The local wall-clock time, hours and minutes.
export function clockText(moment: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(moment.getHours())}:${pad(moment.getMinutes())}`;
}
