import { useRef, useState } from 'react';
import { IconPlus } from '../../shared/icons';
import { notionClient, type ProjectRecord } from '../../shared/model';
import { useRevealOnOpen } from '../shell/useRevealOnOpen';
import { getMainWindowStore } from '../store';

const NEW_PROJECT = '__new__';
const TAGS = [
  { value: '', label: '无标签' },
  { value: '工作', label: '工作' },
  { value: '生活', label: '生活' },
];

const token = () => getMainWindowStore().getState().settings.notionToken;

export function AddTaskForm({ projects }: { projects: readonly ProjectRecord[] }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [priority, setPriority] = useState('Medium');
  const [project, setProject] = useState('');
  const [tag, setTag] = useState('');
  const [saving, setSaving] = useState(false);
  const [projectName, setProjectName] = useState('');
  // Guards that hold between two key presses of one render: a double Enter adds once.
  const savingNow = useRef(false);
  const creatingNow = useRef(false);
  const form = useRef<HTMLDivElement>(null);
  useRevealOnOpen(form, open);

  const canAdd = !saving && name.trim() !== '' && project !== NEW_PROJECT;

  async function add() {
    const trimmed = name.trim();
    if (trimmed === '' || savingNow.current || project === NEW_PROJECT) return;
    savingNow.current = true;
    setSaving(true);
    try {
      const todo = await notionClient.createTodo(token(), trimmed, priority, project || undefined, tag ? [tag] : undefined);
      getMainWindowStore().getState().addTodo(todo);
      setName('');
      setPriority('Medium');
      setProject('');
      setTag('');
      setOpen(false);
    } catch (err) {
      console.error('Add todo failed:', err);
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  }

  async function create() {
    const trimmed = projectName.trim();
    if (trimmed === '' || creatingNow.current) return;
    creatingNow.current = true;
    try {
      const created = await notionClient.createProject(token(), trimmed);
      const store = getMainWindowStore().getState();
      store.setProjects([...store.projects, created]);
      setProject(created.id);
      setProjectName('');
    } catch (err) {
      console.error('Create project failed:', err);
    } finally {
      creatingNow.current = false;
    }
  }

  function cancel() {
    setName('');
    setTag('');
    setProject('');
    setOpen(false);
  }

  if (!open) {
    return (
      <button type="button" className="card card-enter goals-add-open" onClick={() => setOpen(true)}>
        <IconPlus size={14} />
        <span>新增任务</span>
      </button>
    );
  }

  return (
    <div ref={form} className="card card-enter goals-add mw-reveal" data-saving={saving ? 'true' : 'false'}>
      <input
        className="input-field"
        placeholder="任务名称..."
        aria-label="任务名称"
        value={name}
        autoFocus
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void add();
          else if (e.key === 'Escape') {
            setName('');
            setOpen(false);
          }
        }}
      />
      <div className="goals-add-selects">
        <select className="input-field select-field" aria-label="优先级" value={priority} onChange={(e) => setPriority(e.target.value)}>
          <option value="High">高优先级</option>
          <option value="Medium">中优先级</option>
          <option value="Low">低优先级</option>
        </select>
        <select className="input-field select-field" aria-label="项目" value={project} onChange={(e) => setProject(e.target.value)}>
          <option value="">无项目</option>
          {projects
            .filter((p) => p.archived !== true)
            .map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          <option value={NEW_PROJECT}>+ 新建项目</option>
        </select>
      </div>
      <div className="goals-add-tags">
        {TAGS.map((t) => (
          <button
            key={t.label}
            type="button"
            className={`goals-tag${tag === t.value ? ' is-chosen' : ''}`}
            aria-pressed={tag === t.value}
            onClick={() => setTag(t.value)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {project === NEW_PROJECT && (
        <div className="goals-add-project">
          <input
            className="input-field"
            placeholder="项目名称..."
            aria-label="项目名称"
            value={projectName}
            autoFocus
            onChange={(e) => setProjectName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void create();
            }}
          />
          <button type="button" className="btn-primary goals-create" onClick={() => void create()}>
            创建
          </button>
        </div>
      )}
      <div className="goals-add-actions">
        <button type="button" className="btn-ghost goals-cancel" onClick={cancel}>
          取消
        </button>
        <button type="button" className="btn-primary goals-submit" disabled={!canAdd} onClick={() => void add()}>
          {saving ? '...' : '添加'}
        </button>
      </div>
    </div>
  );
}
