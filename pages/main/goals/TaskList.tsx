import type { TodoRecord } from '../../shared/model';
import { doneToggleLabel, splitDone } from './board';
import { TaskRow } from './TaskRow';

// The body of a group or a project card: open tasks, the done toggle, the done tasks.
export function TaskList(props: {
  tasks: readonly TodoRecord[];
  showDone: boolean;
  onToggleDone: () => void;
  onTick: (id: string) => void;
}) {
  const { open, done } = splitDone(props.tasks);
  return (
    <div className="goals-list">
      {open.map((todo) => (
        <TaskRow key={todo.id} todo={todo} onTick={props.onTick} />
      ))}
      {done.length > 0 && (
        <button type="button" className="goals-done-toggle" onClick={props.onToggleDone}>
          {doneToggleLabel(done.length, props.showDone)}
        </button>
      )}
      {props.showDone && done.map((todo) => <TaskRow key={todo.id} todo={todo} onTick={props.onTick} />)}
    </div>
  );
}
