import { useMemo, useState, type ReactNode } from 'react';
import { IconBriefcase, IconChevronDown, IconClose, IconHeart, IconInbox, IconSearch } from '../../shared/icons';
import type { IconComponent } from '../../shared/icons';
import { notionClient } from '../../shared/model';
import { EmptyCard } from '../EmptyCard';
import { getMainWindowStore, useMainWindowStore } from '../store';
import { AddTaskForm } from './AddTaskForm';
import { buildBoard, FILTERS, INITIALLY_COLLAPSED, type PriorityFilter, type TaskGroup } from './board';
import { ProjectCard } from './ProjectCard';
import { TaskList } from './TaskList';
import { createTicker } from './ticker';
import './goals.css';

const GROUP_ICONS: Record<TaskGroup['id'], IconComponent> = {
  __work: IconBriefcase,
  __life: IconHeart,
  __other: IconInbox,
};

const token = () => getMainWindowStore().getState().settings.notionToken;

function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

async function closeProject(id: string) {
  try {
    await notionClient.archiveProject(token(), id);
    const projects = await notionClient.fetchProjects(token());
    getMainWindowStore().getState().setProjects(projects);
  } catch (err) {
    console.error('Close project failed:', err);
  }
}

// The goals page. Its view state lives only while the page is shown.
export function TaskBoardPage() {
  const todos = useMainWindowStore((s) => s.todos);
  const projects = useMainWindowStore((s) => s.projects);
  const [filter, setFilter] = useState<PriorityFilter>('all');
  const [search, setSearch] = useState('');
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set(INITIALLY_COLLAPSED));
  const [doneShown, setDoneShown] = useState<ReadonlySet<string>>(() => new Set());
  const [tick] = useState(() =>
    createTicker({
      status: (id) => getMainWindowStore().getState().todos.find((t) => t.id === id)?.status,
      show: (id, done) => getMainWindowStore().getState().updateTodo(id, { status: done }),
      send: (id, done) => notionClient.setTodoDone(token(), id, done),
    }),
  );

  const board = useMemo(() => buildBoard(todos, projects, filter, search), [todos, projects, filter, search]);
  const onTick = (id: string) => void tick(id);

  const group = (g: TaskGroup | null): ReactNode => {
    if (!g) return null;
    const Icon = GROUP_ICONS[g.id];
    const isCollapsed = collapsed.has(g.id);
    return (
      <section key={g.id} className="card goals-group" data-group={g.id}>
        <button
          type="button"
          className="goals-group-head"
          aria-expanded={!isCollapsed}
          onClick={() => setCollapsed((c) => toggled(c, g.id))}
        >
          <IconChevronDown size={12} className={`goals-chevron${isCollapsed ? ' is-collapsed' : ''}`} />
          <Icon size={13} className="goals-group-icon" />
          <span className="goals-group-name">{g.name}</span>
          <span className="goals-count">{g.tasks.length}</span>
        </button>
        {!isCollapsed && (
          <div className="goals-group-body">
            <TaskList
              tasks={g.tasks}
              showDone={doneShown.has(g.id)}
              onToggleDone={() => setDoneShown((d) => toggled(d, g.id))}
              onTick={onTick}
            />
          </div>
        )}
      </section>
    );
  };

  return (
    <div className="goals" data-view="goals">
      <header className="goals-head">
        <h1 className="type-display">目标</h1>
        <div className="goals-filters" role="group" aria-label="优先级筛选">
          {FILTERS.map((f) => (
            <button
              key={f.value}
              type="button"
              className={`goals-chip${filter === f.value ? ' is-chosen' : ''}`}
              aria-pressed={filter === f.value}
              onClick={() => setFilter(f.value)}
            >
              {f.label}
            </button>
          ))}
        </div>
      </header>

      <div className="card goals-search">
        <IconSearch size={13} className="goals-search-icon" />
        <input placeholder="搜索任务" aria-label="搜索任务" value={search} onChange={(e) => setSearch(e.target.value)} />
        {search !== '' && (
          <button type="button" className="goals-search-clear" aria-label="清空搜索" onClick={() => setSearch('')}>
            <IconClose size={12} />
          </button>
        )}
      </div>

      {group(board.work)}
      {group(board.life)}
      {board.projects.length > 0 && (
        <section className="card goals-group" data-group="__projects">
          <div className="goals-projects">
            {board.projects.map((p) => (
              <ProjectCard
                key={p.id}
                project={p}
                collapsed={collapsed.has(p.id)}
                showDone={doneShown.has(p.id)}
                onToggleCollapsed={() => setCollapsed((c) => toggled(c, p.id))}
                onToggleDone={() => setDoneShown((d) => toggled(d, p.id))}
                onClose={() => void closeProject(p.id)}
                onTick={onTick}
              />
            ))}
          </div>
        </section>
      )}
      {group(board.other)}

      <AddTaskForm projects={projects} />

      {board.empty && (
        <EmptyCard
          className="goals-empty"
          title={search !== '' ? '没有匹配任务' : '暂无任务'}
          text={search !== '' ? '换个关键词，或清空搜索继续浏览。' : '新增一个任务后，这里会按项目自动归组。'}
        />
      )}
    </div>
  );
}
