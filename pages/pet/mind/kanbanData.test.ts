import { describe, expect, it } from 'vitest';
import { emptyKanbanData, parseKanbanData } from './kanbanData';

describe('parseKanbanData', () => {
  it.each([
    ['a list', []],
    ['null', null],
    ['a number', 3],
    ['an object without stats', { actions: [] }],
    ['an object without actions', { stats: {} }],
    ['actions that are not a list', { actions: {}, stats: {} }],
    ['stats that are a list', { actions: [], stats: [] }],
  ])('refuses %s', (_name, doc) => {
    expect(parseKanbanData(doc).ok).toBe(false);
  });

  it('gives wrong field types their empty values and keeps titles as one line of text', () => {
    const parsed = parseKanbanData({
      actions: [
        { title: 'Ship <script>alert(1)</script>\nnow\u0000', status: 'active', priority: 8 },
        { title: 42, status: 'archived', priority: '9' },
        { title: 'no status', priority: Number.NaN },
        'not an action',
        null,
      ],
      completedToday: 'three',
      exportedAt: 12,
      stats: { pending: '4', active: 2, blocked: -1, completedToday: 1.5 },
    });
    expect(parsed).toEqual({
      ok: true,
      data: {
        actions: [
          { title: 'Ship <script>alert(1)</script> now', status: 'active', priority: 8 },
          { title: '', status: '', priority: 0 },
          { title: 'no status', status: '', priority: 0 },
        ],
        completedToday: [],
        exportedAt: '',
        stats: { pending: 0, active: 2, blocked: 0, completedToday: 0 },
      },
    });
  });

  it('accepts the empty value as it is', () => {
    expect(parseKanbanData(emptyKanbanData())).toEqual({ ok: true, data: emptyKanbanData() });
  });
});
