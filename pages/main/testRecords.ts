// Records for the main window's tests: every field set, the given ones overriding.
import type { ProjectRecord, TodoRecord } from '../shared/model';

export const todo = (id: string, fields: Partial<TodoRecord> = {}): TodoRecord => ({
  id,
  name: id,
  status: false,
  priority: 'Medium',
  tags: [],
  category: '项目',
  paused: false,
  createdTime: '2026-03-01T00:00:00.000Z',
  ...fields,
});

// As the mapper writes a project read from Notion: `archived` is always there.
export const project = (id: string, fields: Partial<ProjectRecord> = {}): ProjectRecord => ({
  id,
  name: id,
  status: '',
  archived: false,
  ...fields,
});
