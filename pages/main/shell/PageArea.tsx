import { AgendaPage } from '../agenda/AgendaPage';
import { TaskBoardPage } from '../goals/TaskBoardPage';
import { ReportsPage } from '../reports/ReportsPage';

function Placeholders() {
  return (
    <div className="mw-placeholders" data-testid="page-placeholders" aria-busy="true">
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="mw-placeholder" />
      ))}
    </div>
  );
}

function CurrentPage({ page, refresh }: { page: string; refresh: () => Promise<void> }) {
  if (page === 'reports') return <ReportsPage />;
  if (page === 'goals') return <TaskBoardPage />;
  return <AgendaPage onRefresh={refresh} />;
}

interface PageAreaProps {
  page: string;
  // Placeholders stand until there is something to show.
  ready: boolean;
  refresh: () => Promise<void>;
}

export function PageArea({ page, ready, refresh }: PageAreaProps) {
  return (
    <main className="mw-page-area" data-page={ready ? page : 'placeholders'}>
      {ready ? (
        <div className="mw-pages-enter">
          <div key={page} className="mw-page-enter">
            <CurrentPage page={page} refresh={refresh} />
          </div>
        </div>
      ) : (
        <Placeholders />
      )}
    </main>
  );
}
