import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { listen } from '../shared/host/core';
import { getCurrentWindow } from '../shared/host/window';
import { IconEdit, IconPlus, IconRefresh } from '../shared/icons';
import { useLatest } from '../shared/useLatest';
import { useListError } from '../shared/useListError';
import { useSubscription } from '../shared/useSubscription';
import {
  completeWithStoredToken,
  getStoredNotionToken,
  NO_TOKEN,
  NO_TOKEN_HINT,
  readNotepadFilter,
  TICK_FAILED,
  tokenForListLoad,
  writeNotepadFilter,
  createTodo,
} from '../shared/model';
import {
  fetchOpenTodos,
  fetchTagOptions,
  LIST_SIZE,
  priorityClass,
  priorityColour,
  priorityLabel,
  type CompanionTodo,
} from './notes';

export { NO_TOKEN, TICK_FAILED };
export const CREATE_FAILED = '添加失败，内容已保留';
export const LOAD_FAILED = '便签加载失败';
export const LOAD_FAILED_HINT = '无法从 Notion 读取待办，检查网络或 Token 后重试';
export const LEAVE_MS = 300;
export const HIDE_AFTER_BLUR_MS = 150;
export const FOCUS_AFTER_SHOWN_MS = 80;

export function NotepadPanel() {
  const [tasks, setTasks] = useState<CompanionTodo[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, showError] = useListError(setLoading);
  // The latest list load failed: what the list shows is not what Notion holds.
  const [failed, setFailed] = useState(false);
  const failedNow = useRef(failed);
  failedNow.current = failed;
  const [input, setInput] = useState('');
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(() => new Set());
  const [tagOptions, setTagOptions] = useState<string[]>([]);
  const [filter, setFilter] = useState(() => readNotepadFilter());
  const filterRef = useRef(filter);
  filterRef.current = filter;
  const [notice, setNotice] = useState('');
  const field = useRef<HTMLInputElement>(null);
  // Set while the input holds the text of a failed creation, so reopening does not empty it.
  const keptDraft = useRef(false);
  const startQuery = useLatest();
  const list = useMemo(() => ({ showError, showTasks: setTasks }), [showError]);

  const query = useCallback(
    async (tag: string, placeholders: boolean) => {
      const current = startQuery();
      if (placeholders) setLoading(true);
      try {
        const token = await tokenForListLoad(current, list);
        if (!token) {
          if (current()) setFailed(false);
          return;
        }
        try {
          const listed = await fetchOpenTodos(token, tag);
          if (current()) {
            setTasks(listed);
            setFailed(false);
          }
        } catch (err) {
          if (!current()) return;
          console.error('Notepad fetchTodos error:', err);
          setFailed(true);
        }
      } finally {
        if (current()) setLoading(false);
      }
    },
    [startQuery, list],
  );

  useEffect(() => {
    writeNotepadFilter(filter);
    void query(filter, true);
  }, [filter, query]);

  useEffect(() => {
    void (async () => {
      const token = await getStoredNotionToken();
      if (!token) return;
      try {
        setTagOptions(await fetchTagOptions(token));
      } catch (err) {
        console.warn('Failed to fetch tags:', err);
      }
    })();
  }, []);

  useSubscription(() =>
    listen('notepad-shown', () => {
      void query(filterRef.current, false);
      if (!keptDraft.current) {
        setInput('');
        setNotice('');
      }
      setTimeout(() => field.current?.focus(), FOCUS_AFTER_SHOWN_MS);
    }),
  );

  // Regaining the focus within the delay does not keep the notepad open.
  useSubscription(() =>
    getCurrentWindow().onFocusChanged(({ payload: focused }) => {
      if (focused) return;
      setTimeout(() => {
        getCurrentWindow()
          .hide()
          .catch(() => undefined);
      }, HIDE_AFTER_BLUR_MS);
    }),
  );

  const refresh = () => {
    field.current?.focus();
    void query(filter, true);
  };

  const stopLeaving = (id: string) =>
    setLeaving((ids) => {
      const next = new Set(ids);
      next.delete(id);
      return next;
    });

  // The row plays its exit and goes once the tick is saved, at the earliest after LEAVE_MS; a
  // failed tick brings it back.
  const complete = async (task: CompanionTodo) => {
    setNotice('');
    setLeaving((ids) => new Set(ids).add(task.id));
    const played = new Promise((resolve) => setTimeout(resolve, LEAVE_MS));
    const outcome = await completeWithStoredToken(task.id);
    if (outcome === 'failed') {
      stopLeaving(task.id);
      setNotice(TICK_FAILED);
      return;
    }
    if (outcome === 'no-token') showError(NO_TOKEN);
    await played;
    setTasks((list) => list.filter((t) => t.id !== task.id));
    stopLeaving(task.id);
  };

  const submit = async () => {
    const text = input.trim();
    if (!text) return;
    const tag = filter;
    const token = await getStoredNotionToken();
    if (!token) {
      showError(NO_TOKEN);
      return;
    }
    setInput('');
    setNotice('');
    keptDraft.current = false;
    try {
      const created = await createTodo(token, text, 'Medium', undefined, tag ? [tag] : undefined);
      setTasks((list) => [created, ...list].slice(0, LIST_SIZE));
      // Notion took the task, so it can be reached again: the old list is read afresh.
      if (failedNow.current) void query(filterRef.current, false);
    } catch (err) {
      console.error('Create todo failed:', err);
      // Whatever was typed meanwhile stays, after the text that failed.
      setInput((now) => (now.trim() ? `${text} ${now}` : text));
      keptDraft.current = true;
      setNotice(CREATE_FAILED);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that commits an input-method composition is not a submit.
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) void submit();
  };

  const high = tasks.filter((t) => t.priority === 'High').length;

  let body;
  if (loading) {
    body = (
      <div className="np-skeleton" role="status" aria-label="加载中">
        <div className="np-bar" />
        <div className="np-bar" />
        <div className="np-bar" />
      </div>
    );
  } else if (error) {
    body = (
      <div className="np-state">
        <div className="np-state-title">{error}</div>
        <div className="np-state-hint">{NO_TOKEN_HINT}</div>
      </div>
    );
  } else if (failed && tasks.length === 0) {
    body = (
      <div className="np-state" data-state="failed" role="alert">
        <div className="np-state-title">{LOAD_FAILED}</div>
        <div className="np-state-hint">{LOAD_FAILED_HINT}</div>
        <button type="button" className="np-retry" onClick={refresh}>
          重试
        </button>
      </div>
    );
  } else if (tasks.length === 0) {
    body = (
      <div className="np-state">
        <div className="np-state-title">{filter ? `${filter} 已清空` : '全部完成'}</div>
        <div className="np-state-hint">下面可以继续捕获新任务</div>
      </div>
    );
  } else {
    body = (
      <>
        {failed && (
          <div className="np-failed" role="alert">
            <span>{LOAD_FAILED}，显示的是上次的列表</span>
            <button type="button" className="np-retry" onClick={refresh}>
              重试
            </button>
          </div>
        )}
        <ul className="np-list">
          {tasks.map((task, index) => (
            <li
              key={task.id}
              className={`np-row ${priorityClass(task.priority)}${leaving.has(task.id) ? ' leaving' : ''}`}
              style={{ animationDelay: leaving.has(task.id) ? undefined : `${(0.03 + 0.03 * index).toFixed(2)}s` }}
            >
              <button type="button" className="np-check" title="完成" onClick={() => void complete(task)} />
              <div className="np-text">
                <span className="np-name">{task.name}</span>
                {task.tags.length > 0 && <span className="np-tags">{task.tags.slice(0, 2).join(' / ')}</span>}
              </div>
              <span className="np-priority">
                <span className="np-dot" style={{ background: priorityColour(task.priority) }} />
                {priorityLabel(task.priority)}
              </span>
            </li>
          ))}
        </ul>
      </>
    );
  }

  return (
    <div className="notepad-panel">
      <header className="np-header">
        <div className="np-mark">
          <IconEdit size={15} />
        </div>
        <div className="np-heading">
          <div className="np-title">
            便签<span className="np-count">{tasks.length}</span>
          </div>
          <div className="np-sub">{high > 0 ? `${high} 个高优先级` : `${filter || '全部'}待办`}</div>
        </div>
        <button type="button" className="np-refresh" title="刷新" onClick={refresh}>
          <IconRefresh size={14} />
        </button>
      </header>
      {tagOptions.length > 0 && (
        <div className="np-chips">
          {['', ...tagOptions].map((tag) => (
            <button
              type="button"
              key={tag || '\u0000all'}
              className={tag === filter ? 'np-chip active' : 'np-chip'}
              title={tag || '全部'}
              onClick={() => setFilter(tag)}
            >
              {tag || '全部'}
            </button>
          ))}
        </div>
      )}
      <div className="np-body">{body}</div>
      {notice && (
        <div className="np-notice" role="alert">
          {notice}
        </div>
      )}
      <div className="np-input">
        <input
          ref={field}
          type="text"
          value={input}
          placeholder={filter ? `添加到 ${filter}` : '快速记录任务'}
          onChange={(e) => {
            if (!e.target.value) keptDraft.current = false;
            setInput(e.target.value);
          }}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="np-add" title="添加" onClick={() => void submit()}>
          <IconPlus size={14} />
        </button>
      </div>
    </div>
  );
}
