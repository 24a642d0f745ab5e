import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { IconCheck, IconLock, Icons } from './icons';

describe('Icons', () => {
  it('holds the 25 icons, each a line drawing on a 24 x 24 view box', () => {
    const names = Object.keys(Icons);
    expect(names).toHaveLength(25);
    for (const [name, Icon] of Object.entries(Icons)) {
      const { container, unmount } = render(<Icon />);
      const svg = container.querySelector('svg');
      expect(svg, name).not.toBeNull();
      expect(svg?.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg?.getAttribute('width')).toBe('16');
      expect(svg?.getAttribute('fill')).toBe('none');
      expect(svg?.getAttribute('stroke')).toBe('currentColor');
      expect(svg?.getAttribute('stroke-linecap')).toBe('round');
      expect(svg?.getAttribute('stroke-linejoin')).toBe('round');
      expect(svg?.children.length, name).toBeGreaterThan(0);
      unmount();
    }
  });

  it('sizes to 13 x 13 and keeps the line width', () => {
    const { container } = render(<IconLock size={13} />);
    const svg = container.querySelector('svg');
    expect(svg?.getAttribute('width')).toBe('13');
    expect(svg?.getAttribute('height')).toBe('13');
    expect(svg?.getAttribute('stroke-width')).toBe('1.8');
    expect(svg?.getAttribute('viewBox')).toBe('0 0 24 24');
  });

  it('passes other properties on, and they win', () => {
    const clicks: number[] = [];
    const { container } = render(
      <IconCheck className="tick" strokeWidth={3} style={{ color: 'red' }} onClick={() => clicks.push(1)} />,
    );
    const svg = container.querySelector('svg');
    expect(svg?.getAttribute('class')).toBe('tick');
    expect(svg?.getAttribute('stroke-width')).toBe('3');
    expect(svg?.style.color).toBe('red');
    svg?.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(clicks).toEqual([1]);
  });
});
