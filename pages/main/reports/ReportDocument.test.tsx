import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ReportDocument } from './ReportDocument';

afterEach(() => {
  vi.useRealTimers();
});

describe('ReportDocument', () => {
  it('frames the document without script and rebuilds it only when an input changes', () => {
    vi.useFakeTimers({ now: new Date(2026, 0, 15, 9, 30), toFake: ['Date'] });
    const todos = [{ status: true, priority: 'High', dueDate: '2026-01-15' }];
    const reports = [{ date: '2026-01-15' }];
    const props = { text: '## A\n- 一', day: '2026-01-15', todos, reports, projects: [] };
    const { container, rerender } = render(<ReportDocument {...props} />);
    const frame = container.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-same-origin');
    expect(frame.title).toBe('Pallix 日报');
    const first = frame.getAttribute('srcdoc')!;
    expect(first).toContain('<title>日报 · 2026.01.15 周四</title>');
    expect(first).toContain('09:30');

    vi.setSystemTime(new Date(2026, 0, 15, 9, 45));
    rerender(<ReportDocument {...props} />);
    expect(frame.getAttribute('srcdoc')).toBe(first);
    rerender(<ReportDocument {...props} text={'## A\n- 二'} />);
    expect(frame.getAttribute('srcdoc')).toContain('09:45');
    expect(frame.getAttribute('srcdoc')).toContain('二');
  });
});
