import { dayOf } from './reportStats';

// What the editor pulls in: today's finished tasks, the template and the AI prompt.

interface DraftTodo {
  name: string;
  status: boolean;
  priority: string;
  dueDate?: string;
}

export const REPORT_TEMPLATE = '## 今日完成\n\n## 进行中\n\n## 明日计划\n';

export function doneOn<T extends DraftTodo>(todos: readonly T[], day: string): T[] {
  return todos.filter((todo) => todo.status && dayOf(todo.dueDate) === day);
}

const itemLines = (todos: readonly DraftTodo[]) => todos.map((todo) => `- ${todo.name}`).join('\n');

// Today's done tasks as items below what the draft already holds.
export function quoteTasks(draft: string, done: readonly DraftTodo[]): string {
  const lines = itemLines(done);
  return draft ? `${draft}\n${lines}` : lines;
}

const OPEN_TASKS_IN_PROMPT = 5;

export function aiDraftPrompt(todos: readonly DraftTodo[], today: string): string {
  const done = doneOn(todos, today);
  const doneLines = done.length > 0 ? itemLines(done) : '- （暂无完成任务）';
  const openLines = todos
    .filter((todo) => !todo.status)
    .slice(0, OPEN_TASKS_IN_PROMPT)
    .map((todo) => `- ${todo.name}（${todo.priority}）`)
    .join('\n');
  return (
    '请根据以下信息生成一份简洁的中文日报草稿，包含"今日完成"、"进行中"和"明日计划"三个部分：\n\n' +
    `今日完成：\n${doneLines}\n\n待办任务：\n${openLines}`
  );
}
