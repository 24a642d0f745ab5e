import { IconChevronLeft, IconChevronRight } from '../../shared/icons';
import { dayText, monthCells, type CalendarMonth } from './calendarDays';

const WEEKDAY_HEADS = ['日', '一', '二', '三', '四', '五', '六'];

export interface ReportCalendarProps {
  month: CalendarMonth;
  today: string;
  selected: string | null;
  reportDays: ReadonlyMap<string, string>;
  onMonth(step: 1 | -1): void;
  onDay(day: string): void;
}

export function ReportCalendar({ month, today, selected, reportDays, onMonth, onDay }: ReportCalendarProps) {
  return (
    <>
      <div className="reports-month">
        <button type="button" aria-label="上个月" onClick={() => onMonth(-1)}>
          <IconChevronLeft size={14} />
        </button>
        <span className="reports-month-title">
          {month.year}年{month.month}月
        </span>
        <button type="button" aria-label="下个月" onClick={() => onMonth(1)}>
          <IconChevronRight size={14} />
        </button>
      </div>
      <div className="reports-weekdays">
        {WEEKDAY_HEADS.map((head) => (
          <span key={head}>{head}</span>
        ))}
      </div>
      <div className="reports-days">
        {monthCells(month.year, month.month).map((cell, index) => {
          if (cell === null) return <span key={`blank-${index}`} />;
          const day = dayText({ ...month, day: cell });
          const recorded = reportDays.has(day);
          const classes = ['reports-day'];
          if (recorded) classes.push('has-report');
          if (day === today) classes.push('today');
          if (day === selected) classes.push('selected');
          return (
            <button key={day} type="button" className={classes.join(' ')} data-day={day} onClick={() => onDay(day)}>
              <span>{cell}</span>
              {recorded && <span className="reports-dot" />}
            </button>
          );
        })}
      </div>
    </>
  );
}
