import { IconCheck } from '../../shared/icons';
import type { TodoRecord } from '../../shared/model';
import { PriorityBadge } from '../PriorityBadge';

export function TaskRow({ todo, onTick }: { todo: TodoRecord; onTick: (id: string) => void }) {
  return (
    <div className="goals-row" data-task-id={todo.id} data-done={todo.status ? 'true' : 'false'}>
      <button
        type="button"
        className={`goals-check${todo.status ? ' is-done' : ''}`}
        role="checkbox"
        aria-checked={todo.status}
        aria-label={todo.name}
        onClick={() => onTick(todo.id)}
      >
        {/* Keyed by state so the pop runs each time the box is drawn done. */}
        {todo.status && <IconCheck key="done" size={10} className="goals-check-mark" />}
      </button>
      <span className={`goals-row-name${todo.status ? ' is-done' : ''}`}>{todo.name}</span>
      <PriorityBadge priority={todo.priority} />
    </div>
  );
}
