import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { IconArrowRight, IconCheck, IconClose, IconEdit, IconLock, IconRefresh, IconUnlock } from '../shared/icons';
import { useHostEvent } from '../shared/useSubscription';
import { useLatest } from '../shared/useLatest';
import { useListError } from '../shared/useListError';
import {
  completeWithStoredToken,
  nativeCommands,
  NO_TOKEN,
  priorityColour,
  readStoredTransparency,
  TICK_FAILED,
  tokenForListLoad,
  type CompanionTodo,
} from '../shared/model';
import windowSizes from '../../src/lib/context/window_sizes.json';
import { loadOpenTasks, shownTasks, sideLabel, SHOWN_TASKS } from './tasks';

export { NO_TOKEN, TICK_FAILED };
export const LOAD_FAILED = '快捷面板加载失败';
export const CLOSE_DELAY_MS = 200;
const WINDOW_WIDTH = windowSizes.quick.width;

const alphaOf = (transparency: unknown): number =>
  (255 - (typeof transparency === 'number' ? transparency : 100)) / 255;

// The older key is read only when the current one is absent or empty.
export function initialAlpha(): number {
  const transparency = readStoredTransparency();
  return transparency === undefined ? 0.6 : alphaOf(transparency);
}

// The window bindings are needed only once the page sizes or hides its window.
const windowModule = () => import('../shared/host/window');
const dpiModule = () => import('../shared/host/dpi');

async function hideWindow(): Promise<void> {
  const { getCurrentWindow } = await windowModule();
  await getCurrentWindow().hide();
}

async function fitWindow(windowHeight: number): Promise<void> {
  const [{ getCurrentWindow }, { LogicalSize }] = await Promise.all([windowModule(), dpiModule()]);
  await getCurrentWindow().setSize(new LogicalSize(WINDOW_WIDTH, windowHeight));
  await nativeCommands.updateQuickPanelPosition().catch(() => undefined);
}

// The panel's layout height: the opening and closing animations scale the panel, and a scaled
// measurement would leave the window too small.
function layoutHeight(element: HTMLElement): number {
  const height = parseFloat(getComputedStyle(element).height);
  return Number.isFinite(height) ? height : element.offsetHeight;
}

interface Placement {
  side?: string;
  vertical?: string;
}

export function QuickPanel() {
  const [tasks, setTasks] = useState<CompanionTodo[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, showError] = useListError(setLoading);
  const [alpha, setAlpha] = useState(initialAlpha);
  const [side, setSide] = useState('right');
  const [vertical, setVertical] = useState('below');
  const [locked, setLocked] = useState(false);
  const [closing, setClosing] = useState(false);
  const [notice, setNotice] = useState('');
  const panel = useRef<HTMLDivElement>(null);
  const tasksNow = useRef(tasks);
  tasksNow.current = tasks;
  const startLoad = useLatest();
  const list = useMemo(() => ({ showError, showTasks: setTasks }), [showError]);
  // Tasks being ticked off: an answer that still lists them must not bring their rows back.
  const ticking = useRef(new Set<string>());

  const fetchAll = useCallback(async () => {
    const current = startLoad();
    try {
      const token = await tokenForListLoad(current, list);
      if (!token) return;
      const loaded = await loadOpenTasks(token);
      if (!current()) return;
      setTasks(loaded.filter((t) => !ticking.current.has(t.id)));
    } catch (err) {
      if (!current()) return;
      console.error('QuickPanel fetchAll error:', err);
      showError(LOAD_FAILED);
    } finally {
      if (current()) setLoading(false);
    }
  }, [startLoad, list, showError]);

  const close = useCallback(() => {
    setClosing(true);
    setTimeout(() => {
      hideWindow().then(
        () => setClosing(false),
        () => undefined,
      );
    }, CLOSE_DELAY_MS);
  }, []);

  const complete = useCallback(async (task: CompanionTodo) => {
    setNotice('');
    const at = Math.max(0, tasksNow.current.findIndex((t) => t.id === task.id));
    setTasks((current) => current.filter((t) => t.id !== task.id));
    ticking.current.add(task.id);
    const outcome = await completeWithStoredToken(task.id);
    ticking.current.delete(task.id);
    if (outcome === 'no-token') showError(NO_TOKEN);
    if (outcome !== 'failed') return;
    // Back where it was, unless a load answered with it meanwhile.
    setTasks((current) =>
      current.some((t) => t.id === task.id) ? current : [...current.slice(0, at), task, ...current.slice(at)],
    );
    setNotice(TICK_FAILED);
  }, [showError]);

  const openMain = useCallback(() => {
    nativeCommands.openFullPanel().then(close, () => undefined);
  }, [close]);

  const openNotepad = useCallback(() => {
    close();
    nativeCommands.toggleNotepad().catch(() => undefined);
  }, [close]);

  useHostEvent<{ transparency?: unknown } | null>('settings-changed', (payload) => {
    setAlpha(alphaOf(payload?.transparency));
  });
  useHostEvent<Placement | null>('companion-placement', (payload) => {
    if (typeof payload?.side === 'string') setSide(payload.side);
    if (typeof payload?.vertical === 'string') setVertical(payload.vertical);
  });
  useHostEvent<string>('quick-panel-direction', (payload) => {
    if (typeof payload === 'string') setVertical(payload);
  });
  useHostEvent<unknown>('quick-panel-shown', () => {
    setClosing(false);
    setNotice('');
    void fetchAll();
  });

  useEffect(() => {
    void fetchAll();
  }, [fetchAll]);

  // The window takes the panel's height in one step, also while hidden, so the native toggle
  // places and shows it at that height. A hidden page runs no size observers, so each render
  // measures too; the observer catches what changes without a render (fonts, for one).
  const fitted = useRef(0);
  const fit = useCallback((height: number) => {
    if (!(height >= 10)) return;
    const windowHeight = Math.ceil(height + 26);
    if (windowHeight === fitted.current) return;
    fitted.current = windowHeight;
    fitWindow(windowHeight).catch(() => undefined);
  }, []);

  useLayoutEffect(() => {
    if (panel.current) fit(layoutHeight(panel.current));
  });

  useEffect(() => {
    const element = panel.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      fit(entries[0]?.borderBoxSize?.[0]?.blockSize ?? layoutHeight(element));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [fit]);

  const shown = useMemo(() => shownTasks(tasks), [tasks]);
  const high = tasks.filter((t) => t.priority === 'High').length;
  const hidden = tasks.length - Math.min(tasks.length, SHOWN_TASKS);

  const classes = ['quick-panel', vertical, side];
  if (closing) classes.push('hiding');
  if (locked) classes.push('passthrough');

  let body;
  if (loading) {
    body = (
      <div className="qp-skeleton">
        <div className="qp-bar" />
        <div className="qp-bar" />
        <div className="qp-bar" />
      </div>
    );
  } else if (error) {
    body = <div className="qp-state qp-error">{error}</div>;
  } else if (shown.length === 0) {
    body = (
      <div className="qp-state qp-empty">
        <IconCheck size={16} />
        <span>全部完成</span>
      </div>
    );
  } else {
    body = (
      <ul className="qp-list">
        {shown.map((task, index) => (
          <li
            key={task.id}
            className="qp-row"
            style={{ animationDelay: `${(0.04 + 0.035 * index).toFixed(3)}s` }}
          >
            <button type="button" className="qp-check" aria-label="完成" onClick={() => void complete(task)} />
            <span className="qp-name">{task.name}</span>
            <span className="qp-dot" style={{ background: priorityColour(task.priority) }} />
          </li>
        ))}
      </ul>
    );
  }

  return (
    <div
      ref={panel}
      className={classes.join(' ')}
      data-side={side}
      style={{ '--bg-alpha': String(alpha) } as CSSProperties}
    >
      <header className="qp-header">
        <div className="qp-title">
          <span className="qp-kicker">Focus Queue</span>
          <span className="qp-heading">焦点行动</span>
          <span className="qp-sub">即时入口</span>
        </div>
        <div className="qp-actions">
          <button type="button" className="qp-icon" title="刷新" onClick={() => void fetchAll()}>
            <IconRefresh size={12} />
          </button>
          <button
            type="button"
            className={locked ? 'qp-icon qp-lock locked' : 'qp-icon qp-lock'}
            title={locked ? '解锁（恢复正常交互）' : '锁定（鼠标穿透）'}
            onClick={() => setLocked((l) => !l)}
          >
            {locked ? <IconLock size={12} /> : <IconUnlock size={12} />}
          </button>
          <button type="button" className="qp-icon" title="关闭面板" onClick={close}>
            <IconClose size={12} />
          </button>
        </div>
      </header>
      <div className="qp-meta">
        {high > 0 ? (
          <span className="qp-high">
            {high}
            {' 个高优先级'}
          </span>
        ) : (
          <span className="qp-muted">当前无高优先级</span>
        )}
        <span className="qp-side">{sideLabel(side)}</span>
      </div>
      <div className="qp-shortcuts">
        <button type="button" className="qp-shortcut primary" onClick={openMain}>
          打开主面板
          <IconArrowRight size={12} />
        </button>
        <button type="button" className="qp-shortcut" onClick={openNotepad}>
          <IconEdit size={12} />
          写便签
        </button>
      </div>
      {notice && !loading && !error && (
        <div className="qp-notice" role="alert">
          {notice}
        </div>
      )}
      {body}
      {hidden > 0 && !loading && !error && (
        <button type="button" className="qp-footer" onClick={openMain}>
          {'还有 '}
          {hidden}
          {' 个任务在主面板处理'}
          <IconArrowRight size={11} />
        </button>
      )}
    </div>
  );
}
