import { IconFileText } from '../../shared/icons';
import type { ProjectRecord, ReportRecord, TodoRecord } from '../../shared/model';
import { WEEKDAY_NAMES, parseDayText, weekdayOf } from './calendarDays';
import { ReportDocument } from './ReportDocument';
import { ReportTextView } from './ReportTextView';
import { useReportText } from './useReportText';

export interface ReportDayPanelProps {
  day: string;
  today: string;
  reportId: string | undefined;
  token: string;
  documentView: boolean;
  todos: readonly TodoRecord[];
  reports: readonly ReportRecord[];
  projects: readonly ProjectRecord[];
  onToggleView(): void;
  onWrite(): void;
}

export function ReportDayPanel(props: ReportDayPanelProps) {
  const { day, today, reportId, token, documentView } = props;
  const { loading, text } = useReportText(reportId, token);
  const parsed = parseDayText(day);
  const future = day > today;

  let body;
  if (loading) {
    body = <div className="reports-muted">加载中...</div>;
  } else if (reportId !== undefined) {
    if (text === null) body = <div className="reports-muted">无内容</div>;
    else if (documentView)
      body = <ReportDocument text={text} day={day} todos={props.todos} reports={props.reports} projects={props.projects} />;
    else body = <ReportTextView text={text} />;
  } else {
    body = (
      <div className="reports-empty">
        <div className="reports-empty-tile">
          <IconFileText size={15} />
        </div>
        <span className="reports-empty-text">{future ? '未来日期' : '这一天没有记录'}</span>
        {!future && (
          <button type="button" onClick={props.onWrite}>
            写一篇
          </button>
        )}
      </div>
    );
  }

  return (
    <div className="reports-panel" data-day={day}>
      <div className="reports-panel-head">
        <div>
          <span className="reports-panel-date">{day}</span>
          <span className="reports-panel-weekday">{parsed ? WEEKDAY_NAMES[weekdayOf(parsed)] : ''}</span>
        </div>
        <div className="reports-panel-tags">
          {reportId !== undefined ? (
            <>
              <button type="button" onClick={props.onToggleView}>
                {documentView ? '普通视图' : 'Pallix 视图'}
              </button>
              <span className="reports-recorded">已记录</span>
            </>
          ) : (
            !future && <span className="reports-unrecorded">未记录</span>
          )}
        </div>
      </div>
      <div className="reports-panel-body">{body}</div>
    </div>
  );
}
