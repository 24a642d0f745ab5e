import { useEffect, useState } from 'react';
import { fetchReportContent } from '../../shared/model';

export interface ReportText {
  loading: boolean;
  // Null when there is no report or its text could not be loaded.
  text: string | null;
}

// The selected report's text, fetched when the report or the token changes and never on a
// mere re-render. An answer for a report that is no longer selected is dropped.
export function useReportText(reportId: string | undefined, token: string): ReportText {
  const [loaded, setLoaded] = useState<{ id: string; token: string; text: string | null } | null>(null);

  useEffect(() => {
    if (reportId === undefined) return;
    setLoaded(null);
    let current = true;
    fetchReportContent(token, reportId).then(
      (text) => current && setLoaded({ id: reportId, token, text }),
      () => current && setLoaded({ id: reportId, token, text: null }),
    );
    return () => {
      current = false;
    };
  }, [reportId, token]);

  if (reportId === undefined) return { loading: false, text: null };
  if (loaded?.id !== reportId || loaded.token !== token) return { loading: true, text: null };
  return { loading: false, text: loaded.text };
}
