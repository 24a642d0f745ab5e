import { useMemo } from 'react';
import { buildReportHtml } from './buildReportHtml';
import { parseReportSections } from './parseReportSections';
import { reportStats, type StatsProject, type StatsReport, type StatsTodo } from './reportStats';

export interface ReportDocumentProps {
  text: string;
  day: string;
  todos: readonly StatsTodo[];
  reports: readonly StatsReport[];
  projects: readonly StatsProject[];
}

// The printable report page in a frame that runs no script: "allow-same-origin" alone lets
// the page read the frame's layout but gives the document no script, forms or pop-ups.
export function ReportDocument({ text, day, todos, reports, projects }: ReportDocumentProps) {
  const stats = useMemo(() => reportStats(todos, reports, projects, day), [todos, reports, projects, day]);
  const sections = useMemo(() => parseReportSections(text), [text]);
  const html = useMemo(() => buildReportHtml(day, text, stats, sections), [day, text, stats, sections]);
  return (
    <div className="report-document">
      <iframe title="Pallix 日报" sandbox="allow-same-origin" srcDoc={html} />
    </div>
  );
}
