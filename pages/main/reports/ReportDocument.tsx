import { useLayoutEffect, useMemo, useRef, useState } from 'react';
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
  // The frame is as tall as its document, so the page area is the one thing that scrolls.
  const frame = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  // Attached before the frame can load its document.
  useLayoutEffect(() => {
    const element = frame.current;
    if (!element) return;
    const measure = () => {
      const body = element.contentDocument?.body;
      // The body's own height: the root's scroll height never drops below the frame's.
      const content = body ? Math.ceil(body.getBoundingClientRect().height) : 0;
      if (content > 0) setHeight(content);
    };
    const loaded = () => {
      measure();
      void element.contentDocument?.fonts?.ready.then(measure, () => undefined);
    };
    element.addEventListener('load', loaded);
    const widths = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    widths?.observe(element);
    return () => {
      element.removeEventListener('load', loaded);
      widths?.disconnect();
    };
  }, [html]);
  const style = height === null ? undefined : { height: `${height}px` };
  return (
    <div className="report-document" style={style}>
      <iframe ref={frame} title="Pallix 日报" sandbox="allow-same-origin" srcDoc={html} style={style} />
    </div>
  );
}
