import { useCallback, useEffect, useRef, useState } from 'react';
import { pageEnv } from '../shared/model';
import { applyAppearance, DARK_SCHEME_QUERY } from './appearance';
import { loadData } from './loadData';
import { SettingsPanel } from './settings/SettingsPanel';
import { NavPill } from './shell/NavPill';
import { PageArea } from './shell/PageArea';
import { SearchPalette } from './shell/SearchPalette';
import { SettingsDrawer } from './shell/SettingsDrawer';
import { TitleBar } from './shell/TitleBar';
import { useWindowGeometry } from './shell/useWindowGeometry';
import { getMainWindowStore, useMainWindowStore } from './store';
import './shell/shell.css';
import './shell/titlebar.css';
import './shell/pageArea.css';
import './shell/nav.css';
import './shell/drawer.css';
import './shell/search.css';
import './shell/plainLooks.css';
import './shell/notice.css';

export function MainWindowApp() {
  const currentPage = useMainWindowStore((s) => s.currentPage);
  const setCurrentPage = useMainWindowStore((s) => s.setCurrentPage);
  const notionConnected = useMainWindowStore((s) => s.notionConnected);
  const settings = useMainWindowStore((s) => s.settings);
  const sync = useMainWindowStore((s) => s.sync);
  const lastSyncAt = useMainWindowStore((s) => s.lastSyncAt);
  const todos = useMainWindowStore((s) => s.todos);
  const projects = useMainWindowStore((s) => s.projects);
  const reports = useMainWindowStore((s) => s.reports);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);

  // 1. Appearance, again when one of its inputs changes or the desktop's scheme flips.
  const { theme, accent, fontSize, glass } = settings;
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  useEffect(() => {
    applyAppearance(latestSettings.current);
  }, [theme, accent, fontSize, glass]);
  useEffect(() => {
    if (theme !== 'auto' || typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const onChange = () => applyAppearance(latestSettings.current);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [theme]);

  // 2. Data: once the stored token is revealed, whenever it changes, at every save of the
  // settings, and when the window is shown after a failed load (unless one is running).
  const { notionToken } = settings;
  const settingsReady = useMainWindowStore((s) => s.settingsReady);
  const syncRequests = useMainWindowStore((s) => s.syncRequests);
  useEffect(() => {
    if (settingsReady) void loadData();
  }, [notionToken, settingsReady, syncRequests]);
  useEffect(() => {
    const onShown = () => {
      if (document.hidden) return;
      const { sync, loading } = getMainWindowStore().getState();
      if (!loading && (sync === 'rejected' || sync === 'limited' || sync === 'unreachable')) void loadData();
    };
    document.addEventListener('visibilitychange', onShown);
    return () => document.removeEventListener('visibilitychange', onShown);
  }, []);

  // 3. Window-wide keys and "open-settings".
  const searchOpenNow = useRef(searchOpen);
  searchOpenNow.current = searchOpen;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key === 'k') {
        event.preventDefault();
        setSearchOpen((open) => !open);
        setDrawerOpen(false);
      } else if (event.key === 'Escape') {
        if (searchOpenNow.current) setSearchOpen(false);
        else setDrawerOpen(false);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    pageEnv().channel.listen('open-settings', () => {
      setSearchOpen(false);
      setDrawerOpen(true);
    }).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      (error: unknown) => console.error('listen open-settings failed:', error),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  // 4. Size and place across runs.
  useWindowGeometry();

  const openSearch = useCallback(() => {
    setDrawerOpen(false);
    setSearchOpen(true);
  }, []);
  const closeSearch = useCallback(() => setSearchOpen(false), []);
  const closeDrawer = useCallback(() => setDrawerOpen(false), []);
  const openDrawer = useCallback(() => {
    setSearchOpen(false);
    setDrawerOpen(true);
  }, []);

  return (
    <div className="mw-shell" data-drawer={drawerOpen ? 'open' : 'closed'} data-search={searchOpen ? 'open' : 'closed'}>
      <TitleBar
        status={notionConnected ? 'connected' : sync === 'pending' ? 'syncing' : 'offline'}
        drawerOpen={drawerOpen}
        onSearch={openSearch}
        onSettings={() => setDrawerOpen((open) => !open)}
      />
      <PageArea page={currentPage} sync={sync} lastSyncAt={lastSyncAt} refresh={loadData} onSettings={openDrawer} />
      <NavPill current={currentPage} onSelect={setCurrentPage} />
      <SettingsDrawer open={drawerOpen} onClose={closeDrawer}>
        <SettingsPanel />
      </SettingsDrawer>
      {searchOpen ? (
        <SearchPalette
          todos={todos}
          projects={projects}
          reports={reports}
          onClose={closeSearch}
          onChoose={(result) => {
            setCurrentPage(result.page);
            setSearchOpen(false);
          }}
        />
      ) : null}
    </div>
  );
}
