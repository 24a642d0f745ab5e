import { IconChevronDown, IconClose } from '../../shared/icons';
import type { ProjectEntry } from './board';
import { TaskList } from './TaskList';

export function ProjectCard(props: {
  project: ProjectEntry;
  collapsed: boolean;
  showDone: boolean;
  onToggleCollapsed: () => void;
  onToggleDone: () => void;
  onClose: () => void;
  onTick: (id: string) => void;
}) {
  const { project } = props;
  const share = project.total > 0 ? (project.done / project.total) * 100 : 0;
  return (
    <div className="goals-project" data-project-id={project.id}>
      {/* A div, not a button: the close button sits inside the header. */}
      <div
        className="goals-project-head"
        role="button"
        tabIndex={0}
        aria-expanded={!props.collapsed}
        onClick={props.onToggleCollapsed}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            props.onToggleCollapsed();
          }
        }}
      >
        <IconChevronDown size={12} className={`goals-chevron${props.collapsed ? ' is-collapsed' : ''}`} />
        <span className="goals-project-name">{project.name}</span>
        <span className="goals-progress">
          <span className="goals-progress-fill" style={{ width: `${share}%` }} />
        </span>
        <span className="goals-count">
          {project.done}/{project.total}
        </span>
        <button
          type="button"
          className="goals-project-close"
          title="关闭项目"
          aria-label="关闭项目"
          onClick={(e) => {
            e.stopPropagation();
            props.onClose();
          }}
          onKeyDown={(e) => e.stopPropagation()}
        >
          <IconClose size={11} />
        </button>
      </div>
      {!props.collapsed && (
        <div className="goals-project-body">
          <TaskList tasks={project.tasks} showDone={props.showDone} onToggleDone={props.onToggleDone} onTick={props.onTick} />
        </div>
      )}
    </div>
  );
}
